// All mutable per-conversion state of a filter library, in one place.
//
// Every subsystem keeps its module state in its own struct, aggregated here by value.
// Default member initialisers are the values the state has when the library is loaded.
// Code reaches the state only through ds(); the library has one instance of its own,
// a test or a private-copy runner can point ds() at another one with DsScope.
#pragma once

#include "document/reader_state.h"
#include "graphics/closed_path_state.h"
#include "graphics/font_width_state.h"
#include "graphics/graphics_state.h"
#include "graphics/record_stream_state.h"
#include "host16/host16_state.h"
#include "layout/layout_state.h"
#include "model3d/model3d_state.h"
#include "pdfdocument/pdfdoc_state.h"
#include "pdfgraphics/pdf_state.h"
#include "postscript/doc_filter_state.h"
#include "postscript/ps_state.h"
#include "postscript/std_font_state.h"
#include "runtime/gfx_files_state.h"
#include "runtime/heap_state.h"
#include "runtime/runtime_state.h"
#include "shell/push_state.h"
#include "shell/shell_state.h"

struct DataSegment {
    // Subsystem 1: shell and runtime.
    ShellState shell;
    FileState files;
    PushState push;
    HeapState heap;
    OptionRecord options;
    ProgressState progress;
    StreamState stream;
    VStreamState vstreams;
    TempNameState temp_names;
    GfxFileState gfx_files;
    // Subsystem 2: graphics reader and record converters.
    RecordStreamState record_stream;
    GraphicsState graphics;
    ClosedPathState closed_path;
    FontWidthState font_widths;
    // Subsystem 3: PDF graphics writer.
    PdfWriterState pdf;
    // Subsystem 4: page-layout engine.
    LayoutState layout;
    // Subsystem 5: intermediate document reader.
    ReaderDocState document;
    // Subsystem 6: PostScript page writer and the standard-font module.
    StdFontState std_fonts;
    DocFilterState doc_filter;
    PsDeviceState postscript;
    // Subsystem 7: PDF document writer.
    PdfDocState pdfdoc;
    // Subsystem 8: 3-D model converter.
    Model3dState model3d;
    // Subsystem 9: 16-bit host binding.
    Host16State host16;
};

// The data segment the current thread works on.
DataSegment& ds();
// The library's own instance, whatever the current thread works on.
DataSegment& library_data_segment();
// Puts the instance back to the library's load-time state, keeping the settings that
// belong to the library rather than to a conversion (language variant, stored host
// allocator, the instance's selector).
void reset_to_load_image(DataSegment& instance);

// Points ds() at another instance for the lifetime of the scope (tests, private copies).
class DsScope {
  public:
    explicit DsScope(DataSegment& instance);
    ~DsScope();
    DsScope(const DsScope&) = delete;
    DsScope& operator=(const DsScope&) = delete;

  private:
    DataSegment* saved_;
};

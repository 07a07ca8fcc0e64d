// Module state of the PDF document writer: what the device hooks gather while the engine
// lays the document out, and what the file pass writes from.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "postscript/std_font_state.h"
#include "runtime/output_sink.h"
#include "runtime/pdf_objects.h"

// ProcSet flags of a page; this device sets only the text bit.
inline constexpr unsigned kPdfDocProcSetText = 1;
inline constexpr unsigned kPdfDocProcSetImageB = 2;
inline constexpr unsigned kPdfDocProcSetImageC = 4;
inline constexpr unsigned kPdfDocProcSetImageI = 8;

struct PdfDocRgb {
    int red = 0, green = 0, blue = 0;
    bool operator==(const PdfDocRgb&) const = default;
};

// One laid-out page.
struct PdfDocPageRecord {
    std::int32_t origin_x = 0, origin_y = 0; // the MediaBox origin
    std::int32_t width = 0, height = 0;      // points
    int content_stream = -1;                 // its virtual stream
    unsigned procset = 0;
    std::vector<int> faces; // face indices used on the page, in order of first use
};

enum PdfDocMode : int { pdfdoc_mode_none = 0, pdfdoc_mode_text = 1, pdfdoc_mode_path = 2 };

struct PdfDocOutputState {
    int content_stream = -1;                      // the current page's, -1 none
    std::int32_t page_width = 0, page_height = 0; // twips
    int mode = pdfdoc_mode_none;
    bool path_entered = false;
    // The written text position; none at the start of every text object.
    bool text_position_written = false;
    std::int32_t text_x = 0, text_y = 0;
    std::int32_t path_x = 0, path_y = 0;
    int current_font = 0;
    int written_font = 0; // 0: none written on this page
    PdfDocRgb current_colour;
    PdfDocRgb written_colour;
};

struct PdfDocState {
    FaceFontTables tables; // faces in registration order, fonts numbered from 1
    std::vector<PdfDocPageRecord> pages;
    std::vector<unsigned> procsets; // distinct ProcSet flag sets, in order of first use
    PdfDocOutputState out;
    OutputSink content; // over the current page's content stream
    PdfObjectTable objects;
    // What the text of the Latin families shows for each engine byte (code page 850 to
    // the Windows column of the code-page table); made when the device is installed.
    std::array<std::uint8_t, 256> latin_text{};
    std::vector<unsigned char> shown_text; // a text run as shown
};

PdfDocState& pdfdoc_state();

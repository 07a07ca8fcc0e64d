// The PDF document writer: the filter main of KVN107T-PDF, the device it installs behind
// the page-layout engine, and the one pass that writes the whole PDF 1.0 file once the
// engine has laid out every page.
//
// Each page's content is kept in a virtual stream of its own while the document is laid
// out; the file pass then writes the catalog (1), the empty outline (2), the page tree (3),
// the pages (4 + i), their content streams (N + 4 + i), the ProcSet arrays (2N + 4 + j)
// and one font object per face (2N + P + 4 + k), the cross-reference table and the
// trailer. Every line ends with CR LF. State lives in pdfdoc_state() (pdfdoc_state.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdfdocument/pdfdoc_state.h"
#include "runtime/output_sink.h"
#include "shell/shell.h"

extern const StringResource kKvn107tPdfResources[];
inline constexpr std::size_t kKvn107tPdfResourceCount = 3;

// ---------------------------------------------------------------------------------------
// Filter main.

// The filter main the shell calls with the ArgumentVector.
int pdfdoc_filter_main(int argc, char** argv);
// Lays the document out and writes the file: 0, or the negative status of the engine.
int pdfdoc_run_document();

// ---------------------------------------------------------------------------------------
// Token writers: to the output file or to a content stream, whichever the sink is over.

void pdfdoc_put_byte(OutputSink& target, int byte);
// Three decimals, the integer part left out when 0: 0.5 ".500", 1 "1.000", -0.5 "-.500".
void pdfdoc_put_real(OutputSink& target, double value);
// The decimal text, padded with leading zeros to the width, or its last width characters.
void pdfdoc_put_padded_int(OutputSink& target, std::int64_t value, int width);
void pdfdoc_put_int(OutputSink& target, std::int64_t value);
// A string literal: backslash escapes for BS, LF, FF, CR, the parentheses and the
// backslash; other bytes below 32 or above 127 in three octal digits.
void pdfdoc_put_string(OutputSink& target, const unsigned char* text, std::size_t length);
void pdfdoc_put_font_name(OutputSink& target, int number); // "/F" and the number
void pdfdoc_put_token(OutputSink& target, std::string_view token);
void pdfdoc_put_space(OutputSink& target);
void pdfdoc_put_crlf(OutputSink& target);
void pdfdoc_put_line(OutputSink& target, std::string_view line); // the line and CR LF
void pdfdoc_begin_dict(OutputSink& target);
void pdfdoc_end_dict(OutputSink& target);
void pdfdoc_begin_array(OutputSink& target);
void pdfdoc_end_array(OutputSink& target);
void pdfdoc_put_reference(OutputSink& target, int number); // "n 0 R"
void pdfdoc_end_object(OutputSink& target);                // "endobj" CR LF

// ---------------------------------------------------------------------------------------
// File pass.

// The whole file, from the tables and content streams the device filled, to the output
// sink; 0.
int pdfdoc_write_file();
// The base-14 name a face prints with: "Times-Roman", "Helvetica-BoldOblique", "Symbol".
std::string_view pdfdoc_base_font_name(int family, int style);
// The object number of the page's ProcSet array; 0 when there is none.
int pdfdoc_procset_of_page(const PdfDocPageRecord& page);

// ---------------------------------------------------------------------------------------
// Device hooks.

// Fills the device interface's slots after device_init: the hooks and the standard
// fonts' metric callbacks over the writer's tables.
void pdfdoc_install_device();
int pdfdoc_begin_page(void* context, std::int32_t width, std::int32_t height);
int pdfdoc_end_page(void* context);
int pdfdoc_show_text(void* context, const unsigned char* text, std::int32_t length);
int pdfdoc_horizontal_rule(void* context, std::int32_t length, int line_type, std::int32_t colour);
int pdfdoc_vertical_rule(void* context, std::int32_t length, int line_type, std::int32_t colour);
int pdfdoc_define_font(void* context, int parent, const char* name, std::int32_t size,
                       std::int32_t attributes);
// The current page's content stream into its sink is closed (the end of a page, or the
// file pass after a document that ended inside a page).
void pdfdoc_close_content();

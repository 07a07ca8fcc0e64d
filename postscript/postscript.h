// The PostScript page writer: the filter main with its paper options, the device behind
// the page-layout engine, and (through their own headers) the standard-font module and the
// pieces both document filters share.
//
// Every page is drawn into its own page buffer (a virtual stream) and the buffers are
// copied to the output in page order once the engine has finished. Each page begins with
// the transform that fits it onto the paper. Every line ends with CR LF.
#pragma once

#include <cstddef>
#include <cstdint>

#include "postscript/doc_filter.h"
#include "postscript/ps_state.h"
#include "postscript/std_fonts.h"
#include "shell/shell.h"

extern const StringResource kKvn107tResources[];
inline constexpr std::size_t kKvn107tResourceCount = 4;

// ---------------------------------------------------------------------------------------
// Filter main and paper options.

int ps_filter_main(int argc, char** argv);
// Items separated by commas, letters in either case: U letter, L legal, A A4 (one of them,
// once), G=n margin, H=n height, W=n width (each once; 0 keeps the default). Sets
// ps_state().paper; 0, or -1 for a text that is not valid (a number of more than five
// digits, or a printable width or height below 72 points, included).
int parse_paper_options(const char* text);
// The number of a G, H or W item at position (its letter): "=" and at least one digit up
// to a comma or the end, which position is left at; -1 for anything else.
std::int32_t parse_option_number(const char* text, std::size_t& position);

// ---------------------------------------------------------------------------------------
// The device.

// The 92 prolog lines that re-encode the Latin fonts (null-ended).
extern const char* const ps_prolog[];
// The whole PostScript run: the prolog, the engine over the document through the device,
// then the pages in order; 0 or a negative status.
int ps_run_document();
// Writes the transform that fits a page (points) onto the paper.
void ps_page_transform(int target, std::int32_t width, std::int32_t height,
                       const PaperOptions& paper);
int ps_copy_page(int buffer);

int ps_show_text(void* context, const unsigned char* text, std::int32_t length);
int ps_horizontal_rule(void* context, std::int32_t length, int line_type, std::int32_t colour);
int ps_vertical_rule(void* context, std::int32_t length, int line_type, std::int32_t colour);
int ps_begin_page(void* context, std::int32_t width, std::int32_t height);
int ps_end_page(void* context);
int ps_define_font(void* context, int parent, const char* name, std::int32_t size,
                   std::int32_t attributes);
int driver_select_font(void* context, int font);
int driver_set_colour(void* context, int red, int green, int blue);
int driver_set_x(void* context, std::int32_t x);
int driver_set_y(void* context, std::int32_t y);
// Fills the 16 slots of the device interface.
void ps_install_device(DeviceInterface& slots);

std::int32_t twips_to_points(std::int32_t twips);
// A y position of the current page in points from the page's bottom.
std::int32_t flip_twips_to_points(std::int32_t y);

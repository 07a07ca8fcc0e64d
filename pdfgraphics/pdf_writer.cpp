// The PDF-graphics filter main, the writer's frame (head, tail, cross-reference table)
// and the output helpers.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "graphics/graphics.h"
#include "model3d/model3d.h"
#include "pdfgraphics/pdf_state.h"
#include "pdfgraphics/pdfgraphics.h"
#include "runtime/gfx_files.h"
#include "runtime/number_text.h"
#include "runtime/output_sink.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "runtime/saturate.h"
#include "shell/shell.h"

namespace {

// The widest number a 10-digit placeholder can hold without spilling into what follows.
constexpr std::int64_t kPaddedMax = 9999999999;

// Leading decimal digits of a word, 0 when there are none; saturates at INT32_MAX.
int leading_decimal(std::string_view word) {
    std::int64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            break;
        // Clamping at each digit keeps the product far inside 64 bits however long the word is.
        // "12a" gives 12 and "-5" gives 0.
        value = std::min<std::int64_t>(value * 10 + (c - '0'), kInt32Max);
    }
    return static_cast<int>(value);
}

void write_labelled_real(const char* label, double value) {
    pdf_write_text(label, 0);
    pdf_write_real(value);
    pdf_write_line_end();
}

void write_media_box() {
    const double* box = reader_state().picture_box;
    // The page uses whole points with a margin and a minimum size, unlike the fragment head, which
    // writes the picture box as it is.
    PdfMediaBox media = pdf_media_box(box[0], box[1], box[2], box[3]);
    pdf_write_text("/MediaBox [ ", 0);
    pdf_write_int(media.x0);
    pdf_write_text(" ", 0);
    pdf_write_int(media.y0);
    pdf_write_text(" ", 0);
    pdf_write_int(media.x1);
    pdf_write_text(" ", 0);
    pdf_write_int(media.y1);
    pdf_write_line(" ]");
}

void write_full_tail(PdfWriterState& state, std::int64_t end) {
    // Closes object 4, which the head left open so that the drawing could go straight into its
    // stream. The caller measured end before this line, so it does not count towards the length.
    pdf_write_line("endstream");
    pdf_write_line("endobj");
    pdf_begin_object(state, 5);
    // The length is known only now, so it is an object of its own that the stream's dictionary
    // already refers to as 5 0 R. No seek back is needed.
    pdf_write_int(end - state.content_start);
    pdf_write_line_end();
    pdf_write_line("endobj");

    // The page object waits until the tail because its resource dictionaries depend on what the
    // records used.
    pdf_begin_object(state, 3);
    pdf_write_line("<<");
    pdf_write_line("/Type /Page");
    write_media_box();
    pdf_write_line("/Parent 2 0 R");
    pdf_write_line("/Contents 4 0 R");
    pdf_write_line("/Resources <<");
    pdf_write_resource_dicts(state);
    // The trailing >> closes /Resources; the next line closes the page dictionary.
    pdf_write_line("/ProcSet 6 0 R >>");
    pdf_write_line(">>");
    pdf_write_line("endobj");

    pdf_begin_object(state, 6);
    pdf_write_line("[/PDF /Text]");
    pdf_write_line("endobj");

    // Every resource already has its object number, so the dictionaries above could refer to these
    // objects before they are written.
    pdf_write_resource_objects(state);

    // The counter stands one above the highest number handed out, which is also the /Size PDF
    // wants, as object 0 counts. A page with one font family and no image uses 7 to 10, and the
    // counter is 11.
    const std::int64_t xref_position =
        state.objects.write_xref(gfx_output_sink(), state.next_object_number);
    pdf_write_line("trailer");
    pdf_write_line("<<");
    pdf_write_text("/Size ", 0);
    pdf_write_int(state.next_object_number);
    pdf_write_line_end();
    pdf_write_line("/Root 1 0 R");
    pdf_write_line(">>");
    pdf_write_line("startxref");
    pdf_write_int(xref_position);
    pdf_write_line_end();
    pdf_write_line("%%EOF");
}

void write_fragment_tail(PdfWriterState& state, std::int64_t end) {
    int output = gfx_output_handle();
    // The head left ten zeros here; the length replaces them in place, so it must be exactly ten
    // characters wide.
    seek_file(output, state.length_placeholder);
    pdf_write_padded_int(std::min(end - state.content_start, kPaddedMax), 10);
    // Without this return to the end, the resource lines would overwrite the content after the
    // placeholder.
    seek_file(output, end);
    if (state.resources.empty()) {
        pdf_write_line("%Resource Objects: 0");
    } else {
        // The 1 says that resources follow and is no count: three images still give 1.
        pdf_write_line("%Resource Objects: 1");
        pdf_write_resource_objects(state);
    }
}

void write_full_head(PdfWriterState& state) {
    pdf_write_line("%PDF-1.0");
    // Numbers 1 to 6 are fixed for the frame, which is why resource numbers start at 7 in this
    // form. Objects 3, 5 and 6 are left to the tail.
    pdf_begin_object(state, 1);
    for (const char* line : {"<<", "/Type /Catalog", "/Pages 2 0 R", ">>", "endobj"})
        pdf_write_line(line);
    pdf_begin_object(state, 2);
    for (const char* line : {"<<", "/Type /Pages", "/Kids [ 3 0 R ]", "/Count 1", ">>", "endobj"})
        pdf_write_line(line);
    pdf_begin_object(state, 4);
    // Ends inside the open stream: whatever is written next is page content.
    for (const char* line : {"<<", "/Length 5 0 R", ">>", "stream"})
        pdf_write_line(line);
}

void write_fragment_head(PdfWriterState& state) {
    const double* box = reader_state().picture_box;
    pdf_write_line("%Tarnwell PDF Graphics");
    write_labelled_real("%LowerX: ", box[0]);
    write_labelled_real("%LowerY: ", box[1]);
    write_labelled_real("%UpperX: ", box[2]);
    write_labelled_real("%UpperY: ", box[3]);
    pdf_write_text("%Length: ", 0);
    // Must be taken between the label and the digits, since the tail seeks to exactly this
    // position.
    state.length_placeholder = pdf_output_position();
    pdf_write_line("0000000000");
}

} // namespace

int pdf_filter_main(int argc, char** argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr)
        return RC_CANNOT_OPEN;
    // argv[1] is the output name and options start at argv[2]. They must be parsed before the
    // option record is read for the input name and the progress flag.
    parse_arguments(argc - 2, argv + 2);
    const char* output = argv[1];
    OptionRecord& options = option_record();
    progress_init(file_size(options.intermediate_name.c_str()), options.flags & 1u, 1);
    open_input_file(options.intermediate_name.c_str());
    open_output_file(output);
    int result = write_pdf_graphic();
    if (result != 0)
        exit_conversion(result);
    // The files are closed before the intermediate file is deleted, because some systems refuse to
    // delete an open file.
    close_files();
    file_delete(option_record().intermediate_name.c_str());
    progress_done();
    return 0;
}

int write_pdf_graphic() {
    PdfWriterState& state = pdf_state();
    // The state is shared by the whole module, so each conversion starts from the defaults and
    // inherits no fonts, depths or counters.
    state = PdfWriterState{};
    PdfModeOptions mode = pdf_parse_mode_options(option_record().v_text.c_str());
    state.fragment = mode.fragment;
    state.next_image_number = mode.first_image_number;
    state.next_font_number = mode.first_font_number;
    // A fragment has no frame objects, so its numbers start at 1.
    state.next_object_number = state.fragment ? 1 : 7;

    open_graphics_reader(get_input_byte);
    record_callback_array slots{};
    slots[gr_picture_header] = pdf_begin_picture;
    pdf_install_path_callbacks(slots.data());
    pdf_install_resource_callbacks(slots.data());
    install_record_callbacks(slots, convert_3d_input);
    // After the installation: the signature check clears real_output, and a version-3
    // file has only now become a version-2 one.
    reader_state().output_scale = 72.0;
    reader_state().real_output = 1;

    run_graphics_reader(&state);
    // A file without a picture header has no page to put anything on.
    if (!state.head_written)
        fail_conversion(RC_READ_ERROR);
    // An "n" is written even inside a closed path or compound polygon that never ended, where
    // pdf_end_pending_path would write nothing. The unfinished outline is dropped, not painted.
    if (state.pending_end_path || state.path_open) {
        pdf_write_line("n");
        state.pending_end_path = 0;
        state.path_open = false;
    }
    // Taken after the last path operator and before the tail: it ends the content length and is
    // where the fragment tail resumes writing.
    std::int64_t end = pdf_output_position();
    if (state.fragment)
        write_fragment_tail(state, end);
    else
        write_full_tail(state, end);

    close_graphics_reader();
    // Deletes the images' temporary files by the names in the state, so it must come after the
    // tail and before the reset below.
    pdf_free_resources(state);
    state = PdfWriterState{};
    return 0;
}

int pdf_begin_picture(void*) {
    PdfWriterState& state = pdf_state();
    // A later top-level header only changes the reader's mapping: the file has one head.
    if (state.head_written)
        return 0;
    state.head_written = true;
    if (state.fragment)
        write_fragment_head(state);
    else
        write_full_head(state);
    // Both tails subtract this from the end position to get the content length, so it must follow
    // the whole head.
    state.content_start = pdf_output_position();
    // Black for stroke and fill matches the zero colours the state starts with.
    pdf_write_line("0 0 0 RG");
    pdf_write_line("0 0 0 rg");
    return 0;
}

// Reads up to three words, "mode image font": "1 10 20" selects the fragment form with images
// numbered from 10 and fonts from 20. A missing word leaves the default.
PdfModeOptions pdf_parse_mode_options(const char* v_text) {
    std::string_view text = v_text ? v_text : "";
    PdfModeOptions mode;
    std::size_t first_blank = text.find(' ');
    std::string_view first = text.substr(0, first_blank);
    if (first_blank != std::string_view::npos) {
        std::string_view rest = text.substr(first_blank + 1);
        // Words are split at single blanks, so a doubled blank makes an empty word: "1  5" gives
        // image number 0 and font number 5.
        std::size_t second_blank = rest.find(' ');
        if (second_blank != std::string_view::npos)
            mode.first_font_number = leading_decimal(rest.substr(second_blank + 1));
        mode.first_image_number = leading_decimal(rest.substr(0, second_blank));
    }
    // Only the leading digits count: "1x" selects the fragment form, "10" does not.
    mode.fragment = leading_decimal(first) == 1 ? 1 : 0;
    // Capped so that every number the conversion hands out still fits: names made from a
    // saturated counter would repeat.
    mode.first_image_number = std::min(mode.first_image_number, kPdfMaxFirstImageNumber);
    mode.first_font_number = std::min(mode.first_font_number, kPdfMaxFirstFontNumber);
    return mode;
}

PdfMediaBox pdf_media_box(double x0, double y0, double x1, double y1) {
    auto widen = [](std::int64_t& lo, std::int64_t& hi) {
        // Grows a short side to 72 points about its middle: 10 to 30 is 52 short, so lo drops by
        // 26 to -16 and hi becomes 56.
        if (hi - lo < 72) {
            lo -= (72 - (hi - lo)) / 2;
            hi = lo + 72;
        }
    };
    // The corners may come in any order: the box is measured with them ordered, or a
    // reversed box would give a page beside the drawing.
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    std::int64_t lo_x = trunc_to_i32(x0);
    std::int64_t lo_y = trunc_to_i32(y0);
    std::int64_t hi_x = trunc_to_i32(x1);
    std::int64_t hi_y = trunc_to_i32(y1);
    widen(lo_x, hi_x);
    widen(lo_y, hi_y);
    // Adds 18 points on each side, so no page side is under 108 points unless saturation cuts it.
    // The sums are made in 64 bits and only then cut to int range.
    return {saturate_i32(lo_x - 18), saturate_i32(lo_y - 18), saturate_i32(hi_x + 18),
            saturate_i32(hi_y + 18)};
}

// text must not be null, as its length is found by looking for the terminating zero.
void pdf_write_text(const char* text, int line_end) {
    OutputSink& out = gfx_output_sink();
    out.put(std::string_view(text));
    if (line_end)
        out.put("\r\n", 2);
}

void pdf_write_line(const char* text) {
    pdf_write_text(text, 1);
}

void pdf_write_line_end() {
    gfx_output_sink().put("\r\n", 2);
}

void pdf_write_int(std::int64_t value) {
    OutputSink& out = gfx_output_sink();
    // The digits are formatted straight into the sink's own buffer, and only the length actually
    // used is committed.
    char* room = reinterpret_cast<char*>(out.reserve(OutputSink::kMaxReserve));
    out.commit(format_int_text(value, room));
}

void pdf_write_padded_int(std::int64_t value, int width) {
    char text[kNumberTextMax];
    gfx_output_sink().put(text, format_padded_int_text(value, std::min(width, 64), text));
}

void pdf_write_real(double value) {
    char text[kNumberTextMax];
    gfx_output_sink().put(text, format_real_text(value, text));
}

void pdf_write_hex_byte(int byte) {
    constexpr char kHex[] = "0123456789abcdef";
    // Only the low eight bits count: 0x1AF is written as "af".
    const char pair[2] = {kHex[(byte >> 4) & 0xF], kHex[byte & 0xF]};
    gfx_output_sink().put(pair, 2);
}

// Writes three components from 0 to 1, red in the high byte: 0xFF8000 gives 1, about 0.502 and 0.
// The caller adds the operator, RG or rg.
void pdf_write_colour(std::uint32_t colour) {
    pdf_write_real(static_cast<double>((colour >> 16) & 0xFF) / 255.0);
    put_output_byte(' ');
    pdf_write_real(static_cast<double>((colour >> 8) & 0xFF) / 255.0);
    put_output_byte(' ');
    pdf_write_real(static_cast<double>(colour & 0xFF) / 255.0);
}

std::int64_t pdf_output_position() {
    return tell_file(gfx_output_handle());
}

void pdf_begin_object(PdfWriterState& state, int number) {
    state.objects.begin_object(gfx_output_sink(), number);
}

int pdf_take_numbers(int& counter, int count) {
    int first = counter;
    // Summed in 64 bits and held at the int maximum so the counter cannot wrap. With the counter
    // at 7, a count of 2 returns 7 and leaves 9; a negative count takes nothing.
    std::int64_t next = static_cast<std::int64_t>(counter) + std::max(count, 0);
    counter = static_cast<int>(std::min(next, kInt32Max));
    return first;
}

void pdf_require_head() {
    // Stops the conversion when a record needs the page before a picture header has opened it, as
    // its output would land ahead of the head.
    if (!pdf_state().head_written)
        fail_conversion(RC_READ_ERROR);
}

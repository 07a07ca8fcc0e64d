// The rich text block converter: a box of styled text laid out into lines and written as
// pen, font, style, text angle and text records.
//
// The block is laid out in file units: its corners, sizes, spacings and margins are taken
// as the file holds them and the records written carry file units, which the reader maps
// when it reads them back, so the text lands in its box at any units per inch. Sizes are
// file units too: points = size * 72 / units per inch.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/convert_support.h"
#include "graphics/converters.h"
#include "graphics/font_widths.h"
#include "graphics/format.h"
#include "graphics/geometry.h"
#include "graphics/reader.h"
#include "graphics/record_stream.h"
#include "runtime/gfx_files.h"

namespace {

using convert_support::describe_record;
using convert_support::point_size;
using convert_support::RealOutputScope;

constexpr int kNoMemory = 8;
// Set in the block's own style flags and again whenever an attribute run replaces them, so each
// style record written here carries it.
constexpr std::uint16_t kConverterStyleBit = 0x10;
// The same character opens and closes an attribute run inside the text.
constexpr char kAttributeMark = 0x10;
// Characters of an attribute value beyond these four limits are ignored, which also bounds the
// font record and the numbers parsed.
constexpr std::size_t kMaxFaceChars = 99;
constexpr std::size_t kMaxDecimalChars = 19;
constexpr std::size_t kMaxFlagsChars = 7;
constexpr std::size_t kMaxHexChars = 11;
// Lines may run 3 percent over the nominal width before they wrap.
constexpr double kWrapAllowance = 1.03;
constexpr double kMaxSizePoints = 32767.0;
constexpr int kGrFontWithFlag = 0x8017;
constexpr int kGrTextStyleWithFlag = 0x8034;

// The style in force at one place in the text. Size and spacing are in file units. For align, 1 is
// right, 2 is centred and other values are left.
struct Attributes {
    std::string face;
    double size = 0.0;
    std::uint16_t flags = 0;
    std::uint32_t colour = 0; // 0xRRGGBB
    double spacing = 0.0;
    std::uint64_t align = 0;
};

// A stretch of text with one set of attributes. The line number counts wrapped lines within one
// source line, starting at 1 for each, so it does not identify a line across the block.
struct TextRun {
    std::string text;
    Attributes attributes;
    double width = 0.0;
    int line = 1;
    // On the first run of a wrapped line: the line's width, alignment and spacing.
    double line_width = 0.0;
    std::uint64_t line_align = 0;
    double line_spacing = 0.0;
};

// What a block's layout keeps from run to run.
struct BlockLayout {
    // Borrowed: the block must outlive the layout.
    const TextBlock* block = nullptr;
    // When nonzero, spacing follows the text size as a percentage; zero means spacings are plain
    // file units. An attribute run can change it, and the change lasts for the rest of the block.
    std::int64_t spacing_percent = 0;
    double wrap_width = 0.0;
    double units_per_inch = 1.0;
    // The largest size or spacing in file units: 32767 points.
    double max_size = 0.0;
};

// A size or spacing from the file as a finite value no larger than 32767 points, so no
// record written from it can carry a number the reader refuses.
double bounded_size(double value, double max_size, bool allow_negative) {
    // Tested before the clamp because a NaN would pass through it unchanged.
    if (!std::isfinite(value)) {
        return 0.0;
    }
    return std::clamp(value, allow_negative ? -max_size : 0.0, max_size);
}

double measure_text_run(const BlockLayout& layout, const std::string& text,
                        const Attributes& attributes) {
    // The font is selected in whole points and its width comes back in 1440ths of an inch. At 1000
    // units per inch a size of 200 is 14.4 points, measured as 14, and a width of 720 becomes 500
    // file units.
    const double points = attributes.size * 72.0 / layout.units_per_inch;
    // The bound keeps the conversion to int below within range.
    const double clamped = std::isfinite(points) ? std::clamp(points, 0.0, kMaxSizePoints) : 0.0;
    select_text_font(attributes.face.c_str(), static_cast<int>(clamped), 0);
    return static_cast<double>(text_width(text.c_str())) * layout.units_per_inch / 1440.0;
}

void measure(const BlockLayout& layout, TextRun& run) {
    run.width = measure_text_run(layout, run.text, run.attributes);
}

// Characters that are not hex digits are passed over rather than ending the number, so "0x1F"
// reads as 0x1F and a text without digits as 0.
std::uint64_t parse_hex_text(std::string_view digits) {
    std::uint64_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            continue;
        }
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

double parse_decimal_text(std::string_view digits) {
    double value = 0.0;
    const char* begin = digits.data();
    // from_chars accepts neither leading blanks nor a plus sign, so they are stepped over first.
    // Text it cannot parse leaves the value 0, and whatever follows the number is ignored. It can
    // also yield infinity or NaN, which the callers filter out.
    while (begin != digits.data() + digits.size() && (*begin == ' ' || *begin == '+')) {
        ++begin;
    }
    std::from_chars(begin, digits.data() + digits.size(), value);
    return value;
}

std::int64_t truncated_percent(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    // The clamp comes first because converting a double outside the integer's range is undefined.
    // 120.7 becomes 120.
    return static_cast<std::int64_t>(std::clamp(value, -1e15, 1e15));
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Applies the attribute run that starts at text[from] (just after its opening mark) to
// the attributes; returns the offset of its closing mark (or the end of the text).
std::size_t parse_text_attributes(BlockLayout& layout, Attributes& attributes,
                                  std::string_view text, std::size_t from) {
    std::size_t p = from;
    // A value runs to the next comma or mark, so it cannot contain a comma itself.
    const auto value_end = [&text](std::size_t start) {
        std::size_t end = start;
        while (end < text.size() && text[end] != ',' && text[end] != kAttributeMark) {
            ++end;
        }
        return end;
    };
    while (p < text.size() && text[p] != kAttributeMark) {
        // A key is two letters. Anything else is skipped one character at a time, which is also
        // how the comma between two settings is passed: "sz12,cl0000FF" gives sz with 12 and then
        // cl with 0000FF.
        if (p + 1 >= text.size() || !is_letter(text[p]) || !is_letter(text[p + 1])) {
            ++p;
            continue;
        }
        const std::string_view key = text.substr(p, 2);
        const std::size_t start = p + 2;
        const std::size_t end = value_end(start);
        const std::string_view value = text.substr(start, end - start);
        const auto cut = [&value](std::size_t limit) { return value.substr(0, limit); };
        if (key == "fn") {
            attributes.face = std::string(cut(kMaxFaceChars));
        } else if (key == "sz") {
            attributes.size =
                bounded_size(parse_decimal_text(cut(kMaxDecimalChars)), layout.max_size, false);
        } else if (key == "at") {
            // The flags are replaced as a whole, so the converter's bit has to be added again.
            attributes.flags = static_cast<std::uint16_t>(parse_hex_text(cut(kMaxFlagsChars)) |
                                                          kConverterStyleBit);
        } else if (key == "cl") {
            // The value holds blue in its high byte and red in its low one, and the ends are
            // exchanged: 0000FF becomes 0xFF0000, red.
            const std::uint64_t bgr = parse_hex_text(cut(kMaxHexChars));
            attributes.colour = static_cast<std::uint32_t>((bgr & 0xFF) << 16 | (bgr & 0xFF00) |
                                                           (bgr >> 16 & 0xFF));
        } else if (key == "ln") {
            const double spacing = parse_decimal_text(cut(kMaxDecimalChars));
            attributes.spacing = bounded_size(spacing, layout.max_size, true);
            // In percentage mode the number is a new percentage, and the spacing itself is worked
            // out after the loop. A percentage that truncates to 0 leaves this mode for good.
            if (layout.spacing_percent != 0) {
                layout.spacing_percent = truncated_percent(spacing);
            }
        } else if (key == "js") {
            attributes.align = parse_hex_text(cut(kMaxHexChars));
        }
        // An unknown key gets here too, so its value is skipped with it.
        p = end;
    }
    // Done after all keys so that a size given later in the same run still counts: 120 percent of
    // size 200 is 240.
    if (layout.spacing_percent != 0) {
        attributes.spacing =
            bounded_size(static_cast<double>(layout.spacing_percent) * attributes.size / 100.0,
                         layout.max_size, true);
    }
    return p;
}

// Splits one text line at its attribute runs; each run is measured.
std::vector<TextRun> split_text_runs(BlockLayout& layout, const TextRun& first,
                                     std::string_view line) {
    // There is always at least one run, even for an empty line, whose attributes and spacing then
    // still give the line its height.
    std::vector<TextRun> runs{first};
    runs.back().text.clear();
    std::size_t p = 0;
    while (p < line.size()) {
        if (line[p] != kAttributeMark) {
            runs.back().text.push_back(line[p]);
            ++p;
            continue;
        }
        // A copy, since adding a run below can move the vector's elements. Settings the attribute
        // run does not name carry over from the run before.
        Attributes changed = runs.back().attributes;
        // A new run is opened only after text. Attribute runs that follow each other directly, or
        // start the line, change the still empty run instead.
        if (!runs.back().text.empty()) {
            measure(layout, runs.back());
            TextRun next;
            next.line = runs.back().line;
            runs.push_back(std::move(next));
        }
        const std::size_t close = parse_text_attributes(layout, changed, line, p + 1);
        runs.back().attributes = std::move(changed);
        // Without a closing mark the attribute run takes the rest of the line.
        p = close < line.size() ? close + 1 : close;
    }
    if (!runs.back().text.empty()) {
        measure(layout, runs.back());
    }
    return runs;
}

// Cuts runs[index] so that its first part fits the width left on its line; returns the
// index of the run to go on with (the rest, or the run itself when it is not cut).
std::size_t split_run_to_width(const BlockLayout& layout, std::vector<TextRun>& runs,
                               std::size_t index, double used) {
    // A copy, because the run is shortened and the vector grows below.
    const std::string text = runs[index].text;
    std::size_t last_fitting = 0;
    std::size_t cut_after = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') {
            continue;
        }
        // The whole text up to this blank is measured each time, and the width of the earlier runs
        // on the line is added to it.
        const double before = measure_text_run(layout, text.substr(0, i), runs[index].attributes);
        if (before + used <= layout.wrap_width) {
            // A blank at the very start is no place to cut, as it would leave no word on the line.
            if (i > 0) {
                last_fitting = i;
            }
            continue;
        }
        // The cut falls at the last blank that fitted. If even the first word is too wide, it
        // stays whole and the cut comes right after it.
        cut_after = last_fitting > 0 ? last_fitting : i;
        break;
    }
    // No blank was too far right, so it is the last word that overflows; it moves to the next line
    // if there is a blank before it.
    if (cut_after == std::string::npos) {
        if (last_fitting > 0) {
            cut_after = last_fitting;
        } else if (measure_text_run(layout, text, runs[index].attributes) > layout.wrap_width) {
            cut_after = 0;
        } else {
            // Uncut, the run moves as a whole to a new line, where it is known to fit.
            return index;
        }
    }
    TextRun rest;
    rest.attributes = runs[index].attributes;
    rest.line = runs[index].line;
    // The blank stays with the first part and counts in its width: "one two three" cut after "two"
    // gives "one two " and "three".
    rest.text = text.substr(cut_after + 1);
    measure(layout, rest);
    runs[index].text = text.substr(0, cut_after + 1);
    measure(layout, runs[index]);
    runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(rest));
    return index + 1;
}

void wrap_text_runs(const BlockLayout& layout, std::vector<TextRun>& runs) {
    // Bit 0 of the block's flags turns wrapping off.
    const bool no_wrap = (layout.block->flags & 1) != 0;
    int counter = 1;
    double running = 0.0;
    std::size_t i = 0;
    while (i < runs.size()) {
        running += runs[i].width;
        // A run of one character is never split. A cut leaves at least one character behind, so
        // the remainder keeps shrinking and the loop ends.
        if (running > layout.wrap_width && runs[i].text.size() > 1 && !no_wrap) {
            // Takes this run's width out again, leaving what the earlier runs on the line have
            // used.
            running -= runs[i].width;
            runs[i].line = counter;
            i = split_run_to_width(layout, runs, i, running);
            ++counter;
            runs[i].line = counter;
            running = 0.0;
            // The run at i is weighed again against an empty line, since the remainder may need
            // further cuts.
            continue;
        }
        runs[i].line = counter;
        ++i;
    }
}

// Gathers each wrapped line's width, alignment and spacing on its first run; returns the
// sum of the spacings.
double summarise_wrapped_lines(std::vector<TextRun>& runs) {
    double total = 0.0;
    std::size_t first = 0;
    while (first < runs.size()) {
        std::size_t end = first;
        double width = 0.0;
        // Starting from the first run rather than from 0 keeps a line whose spacings are all
        // negative at its largest negative one.
        double spacing = runs[first].attributes.spacing;
        // Wrapping numbers the runs in ascending order, so those of one line are adjacent.
        while (end < runs.size() && runs[end].line == runs[first].line) {
            width += runs[end].width;
            spacing = std::max(spacing, runs[end].attributes.spacing);
            ++end;
        }
        runs[first].line_width = width;
        // The last run decides the alignment of its line.
        runs[first].line_align = runs[end - 1].attributes.align;
        runs[first].line_spacing = spacing;
        total += spacing;
        first = end;
    }
    return total;
}

void write_pen(std::uint32_t colour) {
    // Only the colour changes; style and widths come from the reader's pen. The new colour is
    // stored there too, so a caller who wants the old one back must save it first.
    ReaderPen& pen = reader_pen();
    pen.colour = colour;
    // Two bytes of style, three of colour, and two widths of half a point each.
    write_record_header(gr_pen, static_cast<std::uint32_t>(point_size() + 5));
    write_record_u16(pen.style);
    write_record_u24(colour);
    GraphicsPoint width_x = convert_support::real_point(pen.raw_width_x, 0.0);
    GraphicsPoint width_y = convert_support::real_point(pen.raw_width_y, 0.0);
    write_record_scalar(width_x);
    write_record_scalar(width_y);
}

void write_font(const Attributes& attributes) {
    // The size takes half a point's bytes, and the name is followed by a zero byte.
    write_record_header(kGrFontWithFlag,
                        static_cast<std::uint32_t>(attributes.face.size() + 1 + point_size() / 2));
    GraphicsPoint size = convert_support::real_point(attributes.size, 0.0);
    write_record_scalar(size);
    for (char c : attributes.face) {
        write_record_byte(static_cast<unsigned char>(c));
    }
    write_record_byte(0);
}

void write_text_style(std::uint16_t flags) {
    write_record_header(kGrTextStyleWithFlag, 2);
    write_record_u16(flags);
}

void write_text_angle(int word) {
    write_record_header(gr_text_angle, 2);
    write_record_u16(word);
}

// The picture box as the file gives it, lowest corner first, so that a header with its
// corners in either order holds the text.
struct Box {
    double x0, y0, x1, y1;
};

Box raw_picture_box() {
    const GraphicsPoint* corners = graphics_state().raw_picture_corners;
    return {std::min(corners[0].real_x, corners[1].real_x),
            std::min(corners[0].real_y, corners[1].real_y),
            std::max(corners[0].real_x, corners[1].real_x),
            std::max(corners[0].real_y, corners[1].real_y)};
}

void emit_text_if_inside(const Box& box, double x, double y, const std::string& text) {
    // Only the text's position is tested, not its extent, so a text starting inside may run out of
    // the box. The low edges belong to the box and the high ones do not. Written as a negation,
    // the test also drops a NaN position.
    if (!(box.x0 <= x && x < box.x1 && box.y0 <= y && y < box.y1)) {
        return;
    }
    write_record_header(gr_text, static_cast<std::uint32_t>(point_size() + text.size() + 1));
    GraphicsPoint position = convert_support::real_point(x, y);
    write_record_point(position);
    for (char c : text) {
        write_record_byte(static_cast<unsigned char>(c));
    }
    write_record_byte(0);
}

bool same_face(const std::string& a, const std::string& b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has. Case is ignored for the ASCII letters only.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// Works in two passes: every line is first split and wrapped, because centred and bottom-aligned
// blocks need the total height before the first text is placed. The second pass walks the runs and
// writes pen, font and style records only where they change.
void layout_text_block(const TextBlock& block) {
    const double x0 = block.first_corner.real_x;
    const double y0 = block.first_corner.real_y;
    const double x1 = block.second_corner.real_x;
    const double y1 = block.second_corner.real_y;
    // A box without width or height draws nothing.
    if (x0 == x1 || y0 == y1) {
        return;
    }
    const GraphicsState& g = graphics_state();
    // Saved before write_pen overwrites it, so it can be restored at the end.
    const std::uint32_t pen_colour = reader_pen().colour;

    BlockLayout layout;
    layout.block = &block;
    layout.spacing_percent = block.spacing_percent;
    layout.units_per_inch = reader_state().units_per_inch;
    layout.max_size = kMaxSizePoints * layout.units_per_inch / 72.0;

    std::string text = block.text;
    if (text.size() > 1 && text[text.size() - 2] == '\n') {
        text.resize(text.size() - 2);
    }
    // Text records end at a zero byte, so nothing after the first one is laid out.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        text.resize(nul);
    }

    Attributes current;
    current.face = block.face.substr(0, kMaxFaceChars);
    current.size = bounded_size(block.font_size.real_y, layout.max_size, false);
    current.flags = block.attributes;
    current.colour = static_cast<std::uint32_t>(block.red) << 16 |
                     static_cast<std::uint32_t>(block.green) << 8 | block.blue;
    current.align = block.horizontal_align;

    double wrap = static_cast<double>(block.second_corner.int_x) - block.first_corner.int_x;
    // A margin is taken off only while it is smaller than the width still left, so margins never
    // bring the width to zero or below. A box 1000 wide with margins of 100 and 100 wraps at 800 *
    // 1.03 = 824.
    if (block.left_margin.int_x < wrap) {
        wrap -= block.left_margin.int_x;
    }
    if (block.right_margin.int_x < wrap) {
        wrap -= block.right_margin.int_x;
    }
    layout.wrap_width = wrap * kWrapAllowance;

    // Every text line, with its runs wrapped.
    std::vector<std::vector<TextRun>> lines;
    std::size_t start = 0;
    for (;;) {
        // When no line break is left, find returns npos and the minimum turns it into the end of
        // the text. An empty text still makes one pass and so one line.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        TextRun first;
        first.attributes = current;
        // Face, size, flags and colour carry over from the line before, but alignment and fixed
        // spacing start again from the block's own values.
        first.attributes.align = block.horizontal_align;
        first.attributes.spacing =
            layout.spacing_percent != 0
                ? bounded_size(static_cast<double>(layout.spacing_percent) * current.size / 100.0,
                               layout.max_size, true)
                : bounded_size(block.line_spacing.real_y, layout.max_size, true);
        std::vector<TextRun> runs =
            split_text_runs(layout, first, std::string_view(text).substr(start, end - start));
        wrap_text_runs(layout, runs);
        // The last run's attributes open the next line, even if that run is empty.
        current = runs.back().attributes;
        lines.push_back(std::move(runs));
        if (end >= text.size()) {
            break;
        }
        start = end + 1;
    }

    double total = 0.0;
    for (std::vector<TextRun>& runs : lines) {
        total += summarise_wrapped_lines(runs);
    }
    double y;
    switch (block.vertical_align) {
    case 1:
        // Every line lowers y by its spacing before it is drawn. With y0 = 1000, y1 = 0 and a
        // total of 400, centring starts at 700 and ends at 300, bottom alignment starts at 400 and
        // puts the last line at 0.
        y = y1 + (y0 - y1) / 2 + total / 2;
        break;
    case 2:
        y = y1 + total;
        break;
    default:
        y = y0;
        break;
    }

    if (g.rotation_word != 0) {
        write_text_angle(g.rotation_word);
    }
    const Box box = raw_picture_box();
    // Forces all three records before the first text; otherwise a first run that happened to match
    // the starting values below would be drawn without them.
    bool first_run = true;
    std::uint32_t colour = pen_colour;
    std::string face;
    double size = 0.0;
    std::uint16_t flags = 0;
    double x = x0;
    for (const std::vector<TextRun>& runs : lines) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const TextRun& run = runs[i];
            const Attributes& a = run.attributes;
            // The index test is needed as well, because line numbers start again at 1 for each
            // source line.
            if (i == 0 || run.line != runs[i - 1].line) {
                switch (run.line_align) {
                case 1:
                    x = x1 - run.line_width;
                    break;
                case 2:
                    x = x0 + (x1 - x0) / 2 - run.line_width / 2;
                    break;
                default:
                    x = x0;
                    break;
                }
                y -= run.line_spacing;
            } else {
                // Runs on one line follow each other by their measured widths.
                x += runs[i - 1].width;
            }
            if (a.colour != colour || first_run) {
                colour = a.colour;
                write_pen(colour);
            }
            if (!same_face(a.face, face) || a.size != size || first_run) {
                face = a.face;
                size = a.size;
                write_font(a);
            }
            if (a.flags != flags || first_run) {
                flags = a.flags;
                write_text_style(flags);
            }
            // The records above are written even if the text is then dropped, so the remembered
            // colour, font and style still match what the output holds.
            emit_text_if_inside(box, x, y, run.text);
            first_run = false;
        }
    }
    // Puts back the text angle the reader holds, undoing the one written before the runs.
    if (g.rotation_word != 0) {
        write_text_angle(reader_state().text_angle_word);
    }
    // colour holds the last pen written, so the record is needed only if that differs from the pen
    // the block started with.
    if (colour != pen_colour) {
        write_pen(pen_colour);
    }
}

} // namespace

int convert_text_block(int code, std::int64_t length) {
    // The layout fills only the real fields of the points and scalars it writes, so the writers
    // must take those.
    RealOutputScope real_output(1);
    describe_record(code, length, 2);
    try {
        TextBlock block;
        read_text_block_body(block, false);
        block.attributes |= kConverterStyleBit;
        // A block the end of the input cut short is not drawn, as no parser hands such a
        // record on.
        const bool cut_by_end = record_cut_short() && stream_input_ended();
        skip_record_rest();
        if (!cut_by_end) {
            layout_text_block(block);
        }
    } catch (const std::bad_alloc&) {
        // The strings and vectors of the layout can run out of memory. The failure is reported
        // here instead of leaving as an exception, and the commit and the reset below still take
        // place.
        fail_conversion(kNoMemory);
    }
    commit_reread_records();
    reader_state().consumed = 0;
    return 0;
}

// The standard-font module.
#include "postscript/std_fonts.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

namespace {

// clang-format off
constexpr TypefaceFamily kTypefaceFamilies[] = {
    {"TimesRoman", 0}, {"TimesNewRoman", 0}, {"Times", 0}, {"Palatino", 0}, {"Dutch", 0},
    {"NewYork", 0}, {"NewCentury", 0}, {"Helvetica", 1}, {"Helv", 1}, {"AvantGarde", 1},
    {"Arial", 1}, {"Bookman", 1}, {"Swiss", 1}, {"Geneva", 1}, {"Courier", 2},
    {"System", 2}, {"DingBats", 4}, {"Dingbats", 4}, {"Symbol", 3}, {"Chancery", 2},
    {"WingDings", 4},
};
// clang-format on
static_assert(std::size(kTypefaceFamilies) == 21);

// Values are in twips at 12 points. A family without width tables gives every character the width
// kFixedWidth.
struct FamilyConstants {
    const char* name;
    bool width_tables;
    int ascent, descent, shift;
};
constexpr FamilyConstants kFamilies[kStdFamilyCount] = {
    {"Times New Roman", true, 222, 69, 85}, {"Helvetica", true, 227, 72, 84},
    {"Courier", false, 204, 69, 85},        {"Symbol", false, 204, 69, 85},
    {"ZapfDingbats", false, 204, 69, 85},
};
// Courier's 600/1000 em at 12 points, which is 240 twips: 600 * 240 / 1000 = 144.
constexpr int kFixedWidth = 144;

// clang-format off
constexpr std::string_view kBaseNames[kStdFamilyCount][kStdStyleCount] = {
    {"ISOTimes-Roman", "ISOTimes-Bold", "ISOTimes-Italic", "ISOTimes-BoldItalic"},
    {"ISOHelvetica", "ISOHelvetica-Bold", "ISOHelvetica-Oblique", "ISOHelvetica-BoldOblique"},
    {"ISOCourier", "ISOCourier-Bold", "ISOCourier-Oblique", "ISOCourier-BoldOblique"},
    {"Symbol", "Symbol", "Symbol", "Symbol"},
    {"ZapfDingbats", "ZapfDingbats", "ZapfDingbats", "ZapfDingbats"},
};
// clang-format on

unsigned char lower(unsigned char c) {
    // Folds ASCII letters only, so the result does not depend on the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// An empty prefix matches every text.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(static_cast<unsigned char>(text[i])) !=
            lower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

bool contains_nocase(std::string_view text, std::string_view part) {
    if (part.size() > text.size())
        return false;
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (starts_with_nocase(text.substr(at), part))
            return true;
    }
    return false;
}

// An unknown number becomes Times here, while base_font_name falls back to Courier.
int known_family(int family) {
    return family >= 0 && family < kStdFamilyCount ? family : std_family_times;
}

// The family a family is measured as: Symbol and ZapfDingbats have Courier's metrics.
int metrics_family(int family) {
    return family == std_family_times || family == std_family_helvetica ? family
                                                                        : std_family_courier;
}

// The selection of a family's metrics in a style (0 to 3) at a size.
void select_family_metrics(int family, std::int32_t size, int style) {
    // The family number indexes kFamilies, so it is brought into range first.
    const int known = known_family(family);
    const FamilyConstants& f = kFamilies[known];
    StdSelection& selection = std_font_state().selection;
    selection.widths = f.width_tables ? std_font_cp850_widths(std_font_of(known, style)) : nullptr;
    // A width of 0 sends std_char_width to the table, because only 100 or more counts as a fixed
    // width.
    selection.fixed_width = f.width_tables ? 0 : kFixedWidth;
    selection.ascent = f.ascent;
    selection.descent = f.descent;
    selection.shift = f.shift;
    selection.size = size;
}

// The context must be the pointer that install_std_font_metrics stored; nothing checks its type.
const FaceFontTables& tables_of(void* context) {
    return *static_cast<const FaceFontTables*>(context);
}

} // namespace

std::span<const TypefaceFamily> typeface_family_table() {
    return kTypefaceFamilies;
}

StdFontMetrics std_font_metrics(int family) {
    const int known = known_family(family);
    const FamilyConstants& f = kFamilies[known];
    StdFontMetrics metrics{f.name, {}};
    for (int style = 0; style < kStdStyleCount; ++style) {
        StdStyleMetrics& s = metrics.styles[style];
        s = {nullptr, 0, f.ascent, f.descent, f.shift};
        if (f.width_tables)
            s.widths = std_font_cp850_widths(std_font_of(known, style));
        else
            s.fixed_width = kFixedWidth;
    }
    return metrics;
}

// The given name is looked for in the table names, not the other way round, so a name longer than
// its row matches only in the last step. "Roman" is found inside TimesRoman; "Courier New" becomes
// "CourierNew", which no row contains, and is recognised by its start "Cour". An empty name
// matches the first row and gives Times.
int font_family_from_name(std::string_view name) {
    std::string copy;
    // The limit applies before the blanks are dropped, so blanks count towards the 31 characters.
    for (char c : name.substr(0, kStdFontNameLength)) {
        if (c != ' ')
            copy.push_back(c);
    }
    // The whole table is searched for a beginning before any row is searched for a part. "S"
    // therefore finds Swiss; a search for parts would have stopped at TimesRoman. Among several
    // matches the first row wins, so the row order matters.
    for (const TypefaceFamily& row : kTypefaceFamilies) {
        if (starts_with_nocase(row.name, copy))
            return row.family;
    }
    for (const TypefaceFamily& row : kTypefaceFamilies) {
        if (contains_nocase(row.name, copy))
            return row.family;
    }
    // This last step compares with exact letter case.
    const std::string_view start(copy);
    if (start.starts_with("Times"))
        return std_family_times;
    if (start.starts_with("Helv"))
        return std_family_helvetica;
    if (start.starts_with("Cour"))
        return std_family_courier;
    return std_family_times;
}

// The mask keeps the style index within 0 to 3: family 1 with style 3 gives
// ISOHelvetica-BoldOblique, and so does style 7.
std::string_view base_font_name(int family, int style) {
    const int f = family >= 0 && family < kStdFamilyCount ? family : std_family_courier;
    return kBaseNames[f][style & 3];
}

// Unknown numbers count as Latin, which agrees with base_font_name giving them a Courier font.
bool std_family_is_latin(int family) {
    return family != std_family_symbol && family != std_family_zapf_dingbats;
}

// A style outside 1 to 3 becomes plain as a whole and is not masked: 5 is plain here, while
// define_std_font would keep its bit 1 and make it bold.
int select_font_metrics(std::string_view name, std::int32_t size, int style) {
    select_family_metrics(font_family_from_name(name), size, style >= 1 && style <= 3 ? style : 0);
    return 0;
}

// Exact halves round down. Courier's shift of 85 at 10 points gives 850 / 12 = 70 remainder 10, so
// 71; its descent of 69 gives 690 / 12 = 57 remainder 6, so 57. A negative product has no positive
// remainder and is cut towards zero.
std::int32_t std_scale(int value, std::int32_t size) {
    if (size == 12)
        return value;
    // The product is formed in 64 bits, since a large size would overflow 32; the result is
    // clamped on return.
    const std::int64_t p = std::int64_t{value} * size;
    std::int64_t result = p / 12;
    if (p % 12 > 6)
        ++result;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(result, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

// The width table starts at character 32, so a lower code would index before it; taking "W"
// instead avoids that.
std::int32_t std_char_width(unsigned char character) {
    const StdSelection& s = std_font_state().selection;
    const unsigned char c = character < 32 ? 'W' : character;
    // Without a table the fixed width is used even when it is below 100.
    const int base = s.fixed_width >= 100 || s.widths == nullptr ? s.fixed_width : s.widths[c - 32];
    return std_scale(base, s.size);
}

std::int32_t std_font_depth() {
    const StdSelection& s = std_font_state().selection;
    return std_scale(s.descent, s.size);
}

std::int32_t std_font_height() {
    const StdSelection& s = std_font_state().selection;
    return std_scale(s.ascent, s.size);
}

std::int32_t std_font_shift() {
    const StdSelection& s = std_font_state().selection;
    return std_scale(s.shift, s.size);
}

// Superscripts, subscripts and the strike-through line all share the one shift value of the
// selection.
std::int32_t std_superscript_shift() {
    return std_font_shift();
}

std::int32_t std_subscript_shift() {
    return std_font_shift();
}

// The extra byte in the move carries the NUL along. The ranges overlap, which is why memmove is
// needed; an n beyond the end leaves an empty text.
void shift_string_left(char* text, std::size_t n) {
    if (text == nullptr)
        return;
    const std::size_t length = std::strlen(text);
    const std::size_t cut = std::min(n, length);
    std::memmove(text, text + cut, length - cut + 1);
}

// Font numbers start at 1 while both vectors start at 0. A bad font number or face index gives a
// default StdFontSpec, which is the fallback font.
StdFontSpec std_font_spec(const FaceFontTables& tables, int font) {
    if (font < 1 || static_cast<std::size_t>(font) > tables.fonts.size())
        return {};
    const StdFontInstance& instance = tables.fonts[static_cast<std::size_t>(font) - 1];
    if (instance.face < 0 || static_cast<std::size_t>(instance.face) >= tables.faces.size())
        return {};
    const StdFace& face = tables.faces[static_cast<std::size_t>(instance.face)];
    return {face.family, face.style, instance.size};
}

// Settles the family, style and size first, then finds or adds the face, then the font. With empty
// tables, "Helvetica" at size 12 with attributes 1 adds face 0 and returns 1; asking again returns
// 1, and size 14 reuses face 0 and returns 2.
int define_std_font(FaceFontTables& tables, int parent, std::string_view name, std::int32_t size,
                    std::int32_t attributes) {
    // Without a defined parent the defaults are the fallback font's.
    StdFontSpec spec = std_font_spec(tables, parent);
    if (!name.empty())
        spec.family = font_family_from_name(name);
    if (size >= 0)
        spec.size = size;
    if (attributes >= 0)
        spec.style = attributes & 3;
    // A font of no size cannot be shown.
    spec.size = std::max<std::int32_t>(spec.size, 1);

    // A face is identified by family and style together. Entries are only appended here, so
    // indices and font numbers already handed out stay valid.
    int face = 0;
    while (static_cast<std::size_t>(face) < tables.faces.size() &&
           (tables.faces[static_cast<std::size_t>(face)].family != spec.family ||
            tables.faces[static_cast<std::size_t>(face)].style != spec.style))
        ++face;
    if (static_cast<std::size_t>(face) == tables.faces.size())
        tables.faces.push_back({spec.family, spec.style});

    for (std::size_t i = 0; i < tables.fonts.size(); ++i) {
        if (tables.fonts[i].face == face && tables.fonts[i].size == spec.size)
            return static_cast<int>(i + 1);
    }
    // The result 0 lies outside the tables, so a caller that goes on to use it gets the fallback
    // font.
    if (tables.fonts.size() >= static_cast<std::size_t>(kMaxFontId))
        return 0;
    tables.fonts.push_back({face, spec.size});
    const int number = static_cast<int>(tables.fonts.size());
    // A number measured before it was defined was measured as the fallback font.
    StdFontState& state = std_font_state();
    if (state.selected_font == number)
        state.selected_font = -1;
    return number;
}

// Selects without looking at or updating the remembered font number; driver_use_font_metrics does
// that part. Symbol and ZapfDingbats are turned into Courier on the way.
void driver_select_metrics(const FaceFontTables& tables, int font) {
    const StdFontSpec spec = std_font_spec(tables, font);
    int style = 0;
    if (spec.style & 1)
        style += 1;
    if (spec.style & 2)
        style += 2;
    select_family_metrics(metrics_family(spec.family), spec.size, style);
}

// Successive queries for one font cost a single selection. Only the number is remembered, not the
// tables it came from, so reset_std_font_state must run before the same numbers are used with
// other tables.
void driver_use_font_metrics(const FaceFontTables& tables, int font) {
    StdFontState& state = std_font_state();
    if (font != state.selected_font) {
        driver_select_metrics(tables, font);
        state.selected_font = font;
    }
}

void reset_std_font_state() {
    std_font_state() = StdFontState{};
}

// Unlike the other callbacks this one has no early exit for numbers below 1: they are measured as
// the fallback font, 144 twips scaled to 10 points, or 120.
std::int32_t driver_get_char_width(void* context, int font, unsigned char character) {
    driver_use_font_metrics(tables_of(context), font);
    return std_char_width(character);
}

std::int32_t driver_get_font_depth(void* context, int font, int flags) {
    if (font < 1)
        return 0;
    driver_use_font_metrics(tables_of(context), font);
    std::int32_t depth = std_font_depth();
    if (flags & 0x20)
        depth -= std_subscript_shift();
    return depth;
}

// Flag 0x10 adds the superscript shift to the ascent: Courier at 12 points gives 204, or 289 with
// the flag.
std::int32_t driver_get_font_height(void* context, int font, int flags) {
    if (font < 1)
        return 0;
    driver_use_font_metrics(tables_of(context), font);
    std::int32_t height = std_font_height();
    if (flags & 0x10)
        height += std_superscript_shift();
    return height;
}

// The strike-through line sits at the height of the shift value, not at a fraction of the ascent.
std::int32_t driver_get_strike_height(void* context, int font) {
    if (font < 1)
        return 0;
    driver_use_font_metrics(tables_of(context), font);
    return std_font_shift();
}

std::int32_t driver_get_superscript_shift(void* context, int font) {
    if (font < 1)
        return 0;
    driver_use_font_metrics(tables_of(context), font);
    return std_superscript_shift();
}

std::int32_t driver_get_subscript_shift(void* context, int font) {
    if (font < 1)
        return 0;
    driver_use_font_metrics(tables_of(context), font);
    return std_subscript_shift();
}

// Only the address of the tables is stored, so they must outlive the use of the slots. Fonts
// defined later are seen by the callbacks without installing again.
void install_std_font_metrics(DeviceInterface& slots, const FaceFontTables& tables) {
    // The callbacks only read the tables.
    slots.context = const_cast<FaceFontTables*>(&tables);
    slots.get_char_width = driver_get_char_width;
    slots.get_font_depth = driver_get_font_depth;
    slots.get_font_height = driver_get_font_height;
    slots.get_strike_height = driver_get_strike_height;
    slots.get_superscript_shift = driver_get_superscript_shift;
    slots.get_subscript_shift = driver_get_subscript_shift;
}

// Tab, alignment and ruler tags: paragraph and cell alignment, flush-right and centred
// runs, tabs into the line, and the next line's tab stops from a ruler or tab bitmaps.
#include <algorithm>
#include <cstdint>

#include "document/document.h"
#include "document/reader_state.h"
#include "layout/layout.h"
#include "runtime/runtime.h"

namespace {

// Tab stops reach the frame's next_tabs by two routes: a ruler is read into a fresh table, while
// bitmap tags fill the reader's tab_stop_list, which following tags may retype or replace before
// tt_NTB copies it. Parameters are positional, so fields are read or skipped to their full length
// even where their values go unused. Aligned runs begin either with a tab item and a pending flag
// or with an alignment for the next line, and run_end uses the flag to tell which. Paragraph
// alignment waits for the next hard line end outside columns.
constexpr std::int32_t key_NTB = 0x0A8E;
constexpr std::int32_t key_STB = 0x0A93;
constexpr std::int32_t key_TBT = 0x5054;

// A 32 byte bitmap can mark 256 columns; stops past this count are dropped.
constexpr int kBitmapGrowthLimit = 249;
constexpr int kNtbBitmapParameters = 32;
constexpr int kStbBitmapParameters = 20;
constexpr int kTypeParameters = 20;
// The arrays of TabStopList are indexed up to one less than this, so they must hold at least 255
// entries.
constexpr int kMaxExactStops = 255;
constexpr std::int32_t kColumnTwips = 144;
constexpr int kMaxItemColumn = 255;

int result_of(int status) {
    // Positive results of adding an item are not failures, so they become 0.
    return status < 0 ? status : 0;
}

int set_alignment(int alignment) {
    FrameRecord& frame = reader_current_frame();
    // Inside columns the alignment goes to the cell directly; elsewhere it waits until tt_HNL or
    // tt_HNP moves it into the paragraph, so the current line keeps its own.
    if (frame.column_mode != 0) {
        frame.cell_alignment = alignment;
    } else {
        frame.next_paragraph_alignment = alignment;
    }
    eat_tag();
    return 0;
}

// Drops every stop of type "V", the stops after it moving up.
void remove_v_stops(TabTable& table) {
    int kept = 0;
    // The count is limited to the arrays' range before it is used as an index bound. Writing in
    // place works because kept never runs ahead of i.
    const int count = std::clamp(table.count, 0, kMaxTabStops);
    for (int i = 0; i < count; ++i) {
        const auto from = static_cast<std::size_t>(i);
        if (table.type[from] == 'V') {
            continue;
        }
        const auto to = static_cast<std::size_t>(kept++);
        table.position[to] = table.position[from];
        table.type[to] = table.type[from];
    }
    table.count = kept;
}

void remove_v_stops(TabStopList& list) {
    // Leaders move along with their stops here; dropping that copy would pair a leader with the
    // wrong stop.
    int kept = 0;
    for (int i = 0; i < list.count; ++i) {
        const auto from = static_cast<std::size_t>(i);
        if (list.type[from] == 'V') {
            continue;
        }
        const auto to = static_cast<std::size_t>(kept++);
        list.position[to] = list.position[from];
        list.type[to] = list.type[from];
        list.leader[to] = list.leader[from];
    }
    list.count = kept;
}

char nibble_type(int nibble) {
    switch (nibble) {
    case 1:
        return 'C';
    case 2:
        return 'R';
    case 3:
        return 'D';
    case 8:
        return 'V';
    default:
        return 'N';
    }
}

void columns_to_twips(TabStopList& list) {
    for (int i = 0; i < list.count; ++i) {
        std::int32_t& position = list.position[static_cast<std::size_t>(i)];
        // Must run once for a list, since the result overwrites the columns. The highest bitmap
        // column, 255, gives 36720.
        position *= kColumnTwips;
    }
}

// Reads up to n hex parameters, stopping at a missing one.
void skip_hex_parameters(int n) {
    for (int i = 0; i < n && read_hex_param() != -1; ++i) {
    }
}

void read_tab_bitmap(std::int32_t key) {
    TabStopList& list = doc_reader_state().tab_stop_list;
    const bool ntb = key == key_NTB;
    if (!ntb) {
        // A bitmap tag other than NTB has twenty parameters before its bitmap.
        skip_hex_parameters(kStbBitmapParameters);
    }
    list.count = 0;
    const int bitmap = ntb ? kNtbBitmapParameters : kStbBitmapParameters;
    int read = 0;
    for (; read < bitmap; ++read) {
        const int bits = read_hex_param();
        if (bits == -1) {
            break;
        }
        for (int bit = 0; bit < 8; ++bit) {
            // The highest bit is the leftmost column: 20 hex in the third byte is column 2 * 8 + 2
            // = 18, later 2592 twips.
            if ((bits & (0x80 >> bit)) != 0 && list.count < kBitmapGrowthLimit) {
                const auto at = static_cast<std::size_t>(list.count++);
                list.position[at] = 8 * read + bit;
                list.type[at] = 'N';
                list.leader[at] = 0;
            }
        }
    }
    // This form carries no types, leaders or exact positions, so its stops stay type N.
    if (!ntb) {
        columns_to_twips(list);
        skip_to_tag_end();
        return;
    }
    skip_hex_parameters(bitmap - read);
    const int typed = std::min(list.count, kMaxTabStops);
    int types_read = 0;
    for (int stop = 0; stop < typed; stop += 2) {
        const int pair = read_hex_param();
        if (pair == -1) {
            break;
        }
        ++types_read;
        // One byte holds the types of two stops, high nibble first: 28 hex makes the first R and
        // the second V. With an odd number of stops the last low nibble is ignored.
        list.type[static_cast<std::size_t>(stop)] = nibble_type((pair >> 4) & 0xF);
        if (stop + 1 < typed) {
            list.type[static_cast<std::size_t>(stop + 1)] = nibble_type(pair & 0xF);
        }
    }
    // The type field has a fixed length: three stops use two of its bytes, and the other eighteen
    // are skipped so that the leaders are read from their own place.
    skip_hex_parameters(kTypeParameters - types_read);
    for (int stop = 0; stop < kMaxTabStops; ++stop) {
        const int leader = read_hex_param();
        if (leader == -1) {
            break;
        }
        list.leader[static_cast<std::size_t>(stop)] = static_cast<unsigned char>(leader);
    }
    // The exact count is read just when the reader state announces it; otherwise -1 selects the
    // bitmap columns.
    const int exact = doc_reader_state().exact_tab_positions != 0 ? read_dec_param() : -1;
    if (exact == -1) {
        // Bitmap stops are character columns.
        columns_to_twips(list);
    } else {
        const int count = std::clamp(exact, 0, kMaxExactStops);
        for (int i = 0; i < count; ++i) {
            // Exact positions are stored unscaled over the bitmap's, while types and leaders stay
            // with their index. A missing position cuts the list off there.
            const int position = read_dec_param();
            if (position == -1) {
                list.count = i;
                break;
            }
            const auto at = static_cast<std::size_t>(i);
            // Stops beyond the bitmap's have no type of their own, and the leader loop may have
            // left a value in their slot, so both are reset.
            if (i >= list.count) {
                list.type[at] = 'N';
                list.leader[at] = 0;
            }
            list.position[at] = position;
            list.count = std::max(list.count, i + 1);
        }
        // Fewer exact positions than bitmap stops drop the surplus: 3 against 5 leaves 3, and 0
        // leaves none.
        list.count = std::min(list.count, count);
    }
    skip_to_tag_end();
}

void read_tab_types() {
    TabStopList& list = doc_reader_state().tab_stop_list;
    // A missing count reads as -1 and the loop does not run. Otherwise the types apply to the list
    // left by the last bitmap, and values other than 16 leave a stop as it was.
    const int count = std::min(read_dec_param(), kBitmapGrowthLimit);
    for (int i = 0; i < count; ++i) {
        const int value = read_hex_param();
        if (value == -1) {
            break;
        }
        if (value == 16) {
            list.type[static_cast<std::size_t>(i)] = 'D';
        }
    }
    skip_to_tag_end();
}

void read_tab_stop_tags() {
    read_tab_bitmap(key_NTB);
    for (;;) {
        std::int32_t key = 0;
        for (std::int32_t candidate : {key_TBT, key_STB, key_NTB}) {
            // peek_tag gives 0 for a match. A further bitmap replaces the whole list, while
            // key_TBT just changes types in it.
            if (peek_tag(candidate) == 0) {
                key = candidate;
                break;
            }
        }
        if (key == 0) {
            return;
        }
        // Peeking leaves the tag in the stream, so its opening five characters are taken before
        // its parameters are read.
        for (int i = 0; i < 5; ++i) {
            stream_get();
        }
        if (key == key_TBT) {
            read_tab_types();
        } else {
            read_tab_bitmap(key);
        }
    }
}

void read_ruler(TabTable& table) {
    const int first = read_hex_param();
    // The ruler is built apart and assigned whole at the end, so no stop of the previous table
    // survives.
    TabTable ruler{};
    ruler.relative = first == 0 ? 1 : 0;
    const int count = read_dec_param();
    int stops = 0;
    for (; stops < count; ++stops) {
        // Stops past the table's capacity are still counted, because the loops below must read one
        // letter and one further character for each of them.
        const int position = read_dec_param();
        if (position == -1) {
            break;
        }
        if (stops < kMaxTabStops) {
            ruler.position[static_cast<std::size_t>(stops)] = position;
            ruler.type[static_cast<std::size_t>(stops)] = 'L';
        }
    }
    for (int i = 0; i < stops; ++i) {
        const int letter = read_char_param();
        if (letter == -1) {
            break;
        }
        // N or 0 leaves the default type L in place.
        if (i < kMaxTabStops && letter != 'N' && letter != 0) {
            ruler.type[static_cast<std::size_t>(i)] = static_cast<char>(letter);
        }
    }
    for (int i = 0; i < stops && read_char_param() != -1; ++i) {
    }
    skip_to_tag_end();
    expect_tag(key_NTB);
    ruler.count = std::min(stops, kMaxTabStops);
    remove_v_stops(ruler);
    table = ruler;
}

int run_end(int& pending) {
    FrameRecord& frame = reader_current_frame();
    // A run begun with a tab needs no line alignment. Otherwise the line takes the alignment its
    // opening tag left waiting; outside columns, a tt_HNL in between has already reset that to 0.
    if (pending != 0) {
        pending = 0;
    } else {
        frame.line_alignment = frame.next_line_alignment;
        frame.next_line_alignment = 0;
    }
    eat_tag();
    return 0;
}

} // namespace

int insert_aligned_tab(FrameRecord& frame, int type, int column) {
    // The type goes in the high byte and the column in the low one: R at column 40 is 5228 hex. A
    // column of 300 becomes 255 and a negative one 0, so the type byte is not disturbed.
    const int packed = ((type & 0xFF) << 8) | std::clamp(column, 0, kMaxItemColumn);
    return reader_add_item(frame, item_tab, packed);
}

int tt_BCA() {
    return set_alignment(1);
}

int tt_BRA() {
    return set_alignment(2);
}

int tt_BRJ() {
    return set_alignment(3);
}

int tt_ERJ() {
    return set_alignment(0);
}

int tt_AFR() {
    const int character = vantrel_get_dec();
    const int column = vantrel_get_dec();
    skip_to_tag_end();
    FrameRecord& frame = reader_current_frame();
    // Alignment on a point or comma uses a right tab at the given column, and the flag tells
    // tt_EAT so; other characters set the whole line flush right when the run ends.
    if (character == '.' || character == ',') {
        doc_reader_state().flush_right_tab_pending = 1;
        return result_of(insert_aligned_tab(frame, 'R', column));
    }
    frame.next_line_alignment = 2;
    return 0;
}

int tt_EAT() {
    return run_end(doc_reader_state().flush_right_tab_pending);
}

int tt_ctx() {
    const int type = vantrel_get_dec();
    const int column = vantrel_get_dec();
    skip_to_tag_end();
    FrameRecord& frame = reader_current_frame();
    // Type 1 centres on a column through a tab; other types centre the line once tt_ECT is
    // reached.
    if (type == 1) {
        doc_reader_state().centre_tab_pending = 1;
        return result_of(insert_aligned_tab(frame, 'C', column));
    }
    frame.next_line_alignment = 1;
    return 0;
}

int tt_ECT() {
    return run_end(doc_reader_state().centre_tab_pending);
}

int tt_TAB() {
    const int kind = read_dec_param();
    skip_to_tag_end();
    // Kind 1 adds no tab; other values, including a missing one, add a left tab with column 0.
    if (kind == 1) {
        return 0;
    }
    return result_of(insert_aligned_tab(reader_current_frame(), 'L', 0));
}

int tt_CTB() {
    eat_tag();
    return result_of(insert_aligned_tab(reader_current_frame(), 'C', 0));
}

int tt_DTB() {
    eat_tag();
    return result_of(insert_aligned_tab(reader_current_frame(), 'D', 0));
}

int tt_RUL() {
    read_ruler(reader_current_frame().next_tabs);
    return 0;
}

int tt_NTB() {
    read_tab_stop_tags();
    TabStopList& list = doc_reader_state().tab_stop_list;
    TabTable& table = reader_current_frame().next_tabs;
    table = TabTable{};
    table.relative = 0;
    // The list can hold more stops than the table, so the later ones are left out.
    table.count = std::min(list.count, kMaxTabStops);
    for (int i = 0; i < table.count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        table.position[at] = list.position[at];
        table.type[at] = list.type[at];
    }
    // V stops go after the copy, from table and list alike. One among the first kMaxTabStops
    // therefore uses up a place that no later stop fills.
    remove_v_stops(table);
    remove_v_stops(list);
    return 0;
}

// The tagged document stream: the tag table, the dispatch of characters and tags, the
// group skip, and the start and end of processing.
#include <algorithm>
#include <array>

#include "document/document.h"
#include "document/reader_state.h"
#include "layout/layout.h"
#include "runtime/runtime.h"
#include "shell/shell.h"

namespace {

// Turns the tagged byte stream into layout items, one step at a time: a run of plain bytes, a
// single character, or an ESC GS tag looked up by its key. Items go to the current frame, which
// the reader state remembers by id. A tag that may not act where it stands is skipped, alone or
// with its whole group. A step returns 0 to go on, 255 at the end of the input and a negative
// value to stop. Beginning resets the state and opens the document before the first step; ending
// flushes the main frame and then the last page.
constexpr unsigned M = tag_main_frame_only;
constexpr unsigned S = tag_standard_only;
constexpr unsigned O = tag_main_frame_only_older;

// These values repeat keys of the table below. The dispatch compares against these but finds
// handlers through the table, so the two must stay equal.
constexpr std::int32_t key_HF1 = 0x70C8, key_HF2 = 0x74C8, key_HFX = 0x60C8;
constexpr std::int32_t key_FNT = 0x51C6, key_EFN = 0x38C5;
constexpr std::int32_t key_APO = 0x3E01, key_APF = 0x1A01;
constexpr std::int32_t key_BCM = 0x3462, key_ECM = 0x3465;
constexpr std::int32_t key_HCB = 0x0868, key_BRO = 0x3E42, key_HNL = 0x31C8;

// Handlers are filled in as they are built; a null handler skips its tag.
// clang-format off
constexpr std::array<TagEntry, 76> kTagTable = {{
    {"HF1", 0x70C8, tt_HF1, M},
    {"HF2", 0x74C8, tt_HF2, M},
    {"HFX", 0x60C8, tt_HFX, 0},
    {"FNT", 0x51C6, tt_FNT, M},
    {"EFN", 0x38C5, tt_EFN, 0},
    {"APO", 0x3E01, tt_APO, O},
    {"APF", 0x1A01, tt_APF, 0},
    {"PDS", 0x4C90, tt_PCT, O},
    {"PCT", 0x5070, tt_PCT, O},
    {"CDS", 0x4C83, tt_CDS, 0},
    {"BCM", 0x3462, tt_BCM, 0},
    {"ECM", 0x3465, tt_ECM, 0},
    {"HCB", 0x0868, tt_HCB, 0},
    {"BCO", 0x3C62, tt_BCO, 0},
    {"BRO", 0x3E42, tt_BRO, 0},
    {"HNL", 0x31C8, tt_HNL, 0},
    {"SNL", 0x31D3, tt_SNL, 0},
    {"DID", 0x1124, tt_DID, M},
    {"BCU", 0x5462, tt_BCU, 0},
    {"ECU", 0x5465, tt_ECU, 0},
    {"BCS", 0x4C62, tt_BCS, 0},
    {"ECS", 0x4C65, tt_ECS, 0},
    {"BRL", 0x3242, tt_BRL, S},
    {"ERL", 0x3245, tt_ERL, S},
    {"DTX", 0x6284, tt_DTX, S},
    {"BSO", 0x3E62, tt_BSO, 0},
    {"ESO", 0x3E65, tt_ESO, 0},
    {"SPS", 0x4E13, tt_SPS, 0},
    {"EPS", 0x4E05, tt_EPS, 0},
    {"SBS", 0x4C53, tt_SBS, 0},
    {"EBS", 0x4C45, tt_EBS, 0},
    {"RSP", 0x4272, tt_RSP, 0},
    {"PPN", 0x3A10, tt_PPN, 0},
    {"STM", 0x3693, tt_STM, 0},
    {"LMR", 0x49AC, tt_STM, 0},
    {"LRT", 0x524C, tt_STM, 0},
    {"IPS", 0x4E09, tt_STM, 0},
    {"RMI", 0x25B2, tt_STM, 0},
    {"FDT", 0x5086, tt_FDT, 0},
    {"SPF", 0x1A13, tt_SPF, 0},
    {"BCL", 0x3062, tt_BCL, 0},
    {"ECL", 0x3065, tt_ECL, 0},
    {"RUL", 0x32B2, tt_RUL, 0},
    {"NTB", 0x0A8E, tt_NTB, 0},
    {"TAB", 0x0834, tt_TAB, 0},
    {"CTB", 0x0A83, tt_CTB, 0},
    {"DTB", 0x0A84, tt_DTB, 0},
    {"DTF", 0x1A84, tt_DTF, S},
    {"HTM", 0x3688, tt_HTM, M},
    {"FBM", 0x3446, tt_FBM, M},
    {"RSM", 0x3672, tt_RSM, 0},
    {"SBP", 0x4053, tt_SBP, M},
    {"STP", 0x4293, tt_STP, M},
    {"PGW", 0x5CF0, tt_PGW, M},
    {"SFL", 0x30D3, tt_SFL, M},
    {"HNP", 0x41C8, tt_HNP, M},
    {"AFR", 0x48C1, tt_AFR, 0},
    {"EAT", 0x5025, tt_EAT, 0},
    {"CTX", 0x6283, tt_ctx, 0},
    {"ECT", 0x5065, tt_ECT, 0},
    {"BCA", 0x0462, tt_BCA, 0},
    {"BRA", 0x0642, tt_BRA, 0},
    {"BRJ", 0x2A42, tt_BRJ, 0},
    {"ERJ", 0x2A45, tt_ERJ, 0},
    {"HEX", 0x60A8, tt_HEX, 0},
    {"UCS", 0x4C75, tt_UCS, 0},
    {"XCS", 0x4C78, tt_XCS, 0},
    {"BBT", 0x5042, tt_BBT, 0},
    {"EBT", 0x5045, tt_EBT, 0},
    {"ITO", 0x3E89, tt_ITO, 0},
    {"ITF", 0x1A89, tt_ITF, 0},
    {"SUM", 0x36B3, tt_SUM, 0},
    {"BUL", 0x32A2, tt_BUL, 0},
    {"EUL", 0x32A5, tt_EUL, 0},
    {"BDU", 0x5482, tt_BUL, 0},
    {"EDU", 0x5485, tt_EUL, 0},
}};
// clang-format on

bool older_revision() {
    return layout_state().revision == EngineRevision::pdf_document;
}

// APO, PDS and PCT carry the O flag, so they are held to the main frame in the older revision
// only.
bool main_frame_only(const TagEntry& entry) {
    return (entry.flags & tag_main_frame_only) != 0 ||
           (older_revision() && (entry.flags & tag_main_frame_only_older) != 0);
}

// The key that closes the group a tag opens, or 0 when it opens none and can be skipped by itself.
// HF1 and HF2 share one end tag.
std::int32_t group_end_key(std::int32_t key) {
    switch (key) {
    case key_BCM:
        return key_ECM;
    case key_APO:
        return key_APF;
    case key_BHT:
        return key_EHT;
    case key_FNT:
        return key_EFN;
    case key_HF1:
    case key_HF2:
        return key_HFX;
    default:
        return 0;
    }
}

// A positive failure status of the engine ends the conversion with that status.
void end_on_failure(int status) {
    if (status > 0 && engine_failure(status)) {
        exit_conversion(status);
    }
}

// A negative value of a skip or handler ends processing; anything else is success.
int step_result(int value) {
    // Folding positive values to 0 also keeps a handler's 255 from being taken for the end of the
    // input by the processing loop.
    return value < 0 ? value : 0;
}

} // namespace

std::span<const TagEntry> tag_table() {
    return kTagTable;
}

namespace {

// The table's positions in the order of their keys, for a binary search per tag.
constexpr std::array<std::uint8_t, kTagTable.size()> kKeyOrder = [] {
    std::array<std::uint8_t, kTagTable.size()> order{};
    for (std::size_t i = 0; i < order.size(); ++i) {
        // A position has to fit in a byte, which limits the table to 256 entries.
        order[i] = static_cast<std::uint8_t>(i);
    }
    std::sort(order.begin(), order.end(),
              [](std::uint8_t a, std::uint8_t b) { return kTagTable[a].key < kTagTable[b].key; });
    return order;
}();
// Equal keys are neighbours once sorted, so comparing neighbours finds any duplicate at compile
// time. The search would reach only one of the two.
static_assert(std::adjacent_find(kKeyOrder.begin(), kKeyOrder.end(),
                                 [](std::uint8_t a, std::uint8_t b) {
                                     return kTagTable[a].key == kTagTable[b].key;
                                 }) == kKeyOrder.end(),
              "every key names one tag");

} // namespace

const TagEntry* find_tag(std::int32_t key) {
    const auto* at = std::lower_bound(
        kKeyOrder.begin(), kKeyOrder.end(), key,
        [](std::uint8_t index, std::int32_t wanted) { return kTagTable[index].key < wanted; });
    // The search stops at the first key not below the wanted one, which may be a larger key or the
    // end.
    if (at == kKeyOrder.end() || kTagTable[*at].key != key) {
        return nullptr;
    }
    const TagEntry& entry = kTagTable[*at];
    // Such a tag then counts as unknown: the dispatch eats the tag alone and the text after it is
    // laid out as usual.
    if (older_revision() && (entry.flags & tag_standard_only) != 0) {
        return nullptr;
    }
    return &entry;
}

void reset_reader_state() {
    ReaderDocState& state = doc_reader_state();
    // The exact-tab setting is the one field that survives the reset.
    const int exact_tabs = state.exact_tab_positions;
    state = ReaderDocState{};
    state.exact_tab_positions = exact_tabs;
}

FrameRecord& reader_current_frame() {
    FrameRecord* frame = vantrel_find_frame_by_id(doc_reader_state().current_frame);
    if (frame == nullptr) {
        engine_fatal_error(status_broken, "process_ICF");
    }
    return *frame;
}

void set_reader_current_frame(const FrameRecord& frame) {
    doc_reader_state().current_frame = frame.id;
}

int reader_add_item(FrameRecord& frame, int item, std::int32_t value) {
    const int status = vantrel_add_to_document(frame, item, &value);
    end_on_failure(status);
    return status;
}

// In column modes 2 and 3, output is wanted only from first_column to columns_in_use: with 2 and
// 4, columns 1 and 5 give 0. In other modes the answer is 1.
int in_clip_region(const FrameRecord& frame) {
    if ((frame.column_mode == 2 || frame.column_mode == 3) &&
        (frame.current_column < frame.first_column ||
         frame.current_column > frame.columns_in_use)) {
        return 0;
    }
    return 1;
}

int vantrel_eat_ICF(std::int32_t key) {
    const std::int32_t end = group_end_key(key);
    if (end == 0) {
        eat_tag();
        return 0;
    }
    // The opening tag's name has already been read, so the count starts at 1. For FNT, FNT, EFN,
    // EFN it goes 1, 2, 1, 0.
    int depth = 1;
    while (depth > 0) {
        int byte = stream_get();
        if (byte == -1) {
            // Through step_result this stops processing with -1, unlike an input that ends in
            // ordinary text, which is a normal end.
            return -1;
        }
        if (byte != kEsc) {
            continue;
        }
        byte = stream_get();
        if (byte == -1) {
            return -1;
        }
        if (byte != kGs) {
            // A stray ESC is a group byte like any other; a second ESC may open a tag.
            if (byte == kEsc) {
                stream_unget(byte);
            }
            continue;
        }
        const int first = stream_get();
        const int second = stream_get();
        const int third = stream_get();
        if (first == -1 || second == -1 || third == -1) {
            return -1;
        }
        const std::int32_t found = pack_tag_key(first, second, third);
        if (found == key) {
            ++depth;
        } else if (found == end) {
            --depth;
        }
        // The closing tag is eaten too, so the stream stands just past the group when the loop
        // ends.
        eat_tag();
    }
    return 0;
}

namespace {

// Limits the scan of one call, because whatever the engine leaves untaken is scanned again by the
// next one.
constexpr std::size_t kPlainRunScan = 256;

// A run of characters straight from the input buffer, when the engine can take it whole.
bool process_plain_run() {
    // Peeking consumes nothing, so each return of false leaves the input intact for the
    // byte-by-byte path.
    const std::span<const unsigned char> ahead = stream_peek_buffered();
    // A run ends within a line; the next call goes on where this one stopped.
    const std::size_t most = std::min<std::size_t>(ahead.size(), kPlainRunScan);
    std::size_t plain = 0;
    // US and RS stop the run as well as ESC, since they may end deleted text and must reach the
    // check in process_ICF.
    while (plain < most && ahead[plain] != kEsc && ahead[plain] != kUs && ahead[plain] != kRs) {
        ++plain;
    }
    if (plain == 0) {
        return false;
    }
    FrameRecord& frame = reader_current_frame();
    if (in_clip_region(frame) == 0) {
        return false;
    }
    const std::size_t taken =
        vantrel_add_plain_characters(frame, ahead.data(), plain, ahead.size());
    if (taken == 0) {
        return false;
    }
    // Counts the bytes taken, not those scanned: if 40 are plain and 25 are taken, last_char is
    // ahead[24] and the next call starts at ahead[25].
    doc_reader_state().last_char = ahead[taken - 1];
    stream_skip_buffered(taken);
    return true;
}

} // namespace

int process_ICF() {
    if (process_plain_run()) {
        return 0;
    }
    int byte = stream_get();
    if (byte == -1) {
        return 255;
    }
    ReaderDocState& state = doc_reader_state();
    FrameRecord& frame = reader_current_frame();
    if (byte == kEsc) {
        byte = stream_get();
        if (byte == -1) {
            return 255;
        }
        if (byte != kGs) {
            // The older revision drops the ESC and the byte after it and goes on; otherwise a
            // stray ESC is fatal.
            if (older_revision()) {
                return 0;
            }
            engine_fatal_error(status_broken, "process_ICF");
        }
        const int first = stream_get();
        const int second = stream_get();
        const int third = stream_get();
        if (first == -1 || second == -1 || third == -1) {
            return 255;
        }
        const std::int32_t key = pack_tag_key(first, second, third);
        state.current_tag = key;
        // BHT has no table entry. Without this test it would be eaten alone as unknown, and the
        // content up to EHT would be laid out.
        if (key == key_BHT) {
            return step_result(vantrel_eat_ICF(key));
        }
        const TagEntry* entry = find_tag(key);
        if (entry == nullptr) {
            eat_tag();
            return 0;
        }
        // Outside the main frame a group tag such as FNT goes with all its content, while one
        // without an end key, such as DID, goes alone.
        if (main_frame_only(*entry) && frame.kind != main_frame) {
            return step_result(vantrel_eat_ICF(key));
        }
        const bool note_or_margin = key == key_FNT || key == key_HF1 || key == key_HF2 ||
                                    (older_revision() && key == key_APO);
        // While a column mode is on, notes, headers and a nested BCM are dropped as whole groups,
        // before the clip test could eat just their opening tags.
        if (frame.column_mode != 0 && (note_or_margin || key == key_BCM)) {
            return step_result(vantrel_eat_ICF(key));
        }
        // In a clipped column only the tag itself is eaten, because its text is dropped as
        // characters further down. HCB, ECM and BRO still reach their handlers.
        if (in_clip_region(frame) == 0 && key != key_HCB && key != key_ECM && key != key_BRO) {
            eat_tag();
            return 0;
        }
        int result = 0;
        if (entry->handler != nullptr) {
            result = entry->handler();
        } else {
            eat_tag();
        }
        // This clears the flag on the frame that was current before the handler ran, even if the
        // handler has switched frames.
        if (key == key_HNL || key == key_ECM) {
            frame.indents_scanned = 0;
        }
        return step_result(result);
    }
    // Ends deleted text. US takes the following byte with it, RS does not; in the older revision
    // both are ordinary characters.
    if ((byte == kUs || byte == kRs) && frame.revision_mode == 2 && !older_revision()) {
        frame.revision_mode = 0;
        if (byte == kUs) {
            stream_get();
        }
        return reader_add_item(frame, item_revision_mode, 0);
    }
    if (in_clip_region(frame) == 0) {
        return 0;
    }
    const int result = reader_add_item(frame, item_character, byte);
    state.last_char = byte;
    return step_result(result);
}

int vantrel_begin_processing() {
    reset_reader_state();
    vantrel_init_buffers();
    const int opened = vantrel_open_document();
    FrameRecord* main = vantrel_locate_frame(main_frame, 0);
    if (main == nullptr) {
        engine_fatal_error(status_broken, "vantrel_begin_processing");
    }
    if (opened < 0) {
        return opened;
    }
    if (engine_failure(opened)) {
        exit_conversion(opened);
    }
    // Must precede the loop, as each step looks up the current frame by this id and a failed
    // lookup is fatal.
    set_reader_current_frame(*main);
    for (;;) {
        const int result = process_ICF();
        if (result == 255) {
            return 0;
        }
        if (result < 0) {
            return result;
        }
    }
}

int vantrel_end_processing() {
    FrameRecord* main = vantrel_locate_frame(main_frame, 0);
    if (main != nullptr) {
        // The main frame is finished before its page is closed. Negative statuses from either call
        // are ignored, and only engine failures end the conversion.
        end_on_failure(vantrel_hit_frame_bottom(*main, reason_forced_end));
    }
    end_on_failure(vantrel_close_page(true));
    return 0;
}

// Deleted text runs as ordinary input up to the next plain US or RS.
int tt_DTX() {
    FrameRecord& frame = reader_current_frame();
    // The tag is deliberately not eaten here: the bytes after its name are the deleted text. Mode
    // 2 is what process_ICF tests before taking a US or RS as its end.
    return step_result(reader_add_item(frame, item_revision_mode, 2));
}

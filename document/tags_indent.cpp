// Paragraph indents: the first indent tag of a line reads ahead through the paragraph's
// opening tags and text, adds up the first-line, left and right indents they describe, and
// puts every byte it read back into the input.
#include <algorithm>
#include <array>
#include <cstdint>

#include "document/document.h"
#include "document/reader_state.h"
#include "document/tag_support.h"
#include "layout/layout.h"
#include "runtime/runtime.h"

namespace {

constexpr std::int32_t kRecordSize = 1024;

bool is(std::int32_t key, const char* name) {
    return key == pack_tag_key(name);
}

std::int32_t columns(int value) {
    // Multiplied in 64 bits. A missing value, -1, stays negative and is turned away by the range
    // tests in handle_key.
    return static_cast<std::int32_t>(std::int64_t{value} * kTwipsPerColumn);
}

// What the scan has added up so far.
struct Scan {
    std::int32_t a = 0; // the default left margin
    std::int32_t first = 0, left = 0, right = 0;
    // -1 until a first STM span has been read; afterwards the end of the latest span.
    std::int32_t previous_end = -1;
    // Blanks that stand for the first-line indent and may be dropped from the start of the text.
    std::int32_t tab_columns = 0;
    std::int32_t blanks_dropped = 0;
    bool tab_seen = false, text_seen = false, indented_start = false;
    int line_ends = 0;
    // Starts at 1 because the tag that triggered the scan is already open.
    int depth = 1;
    int record = -1;
    // Record size just before the ESC of the tag being handled.
    std::int32_t tag_start = 0;
};

// Records each byte it consumes so that it can be put back. A value ended by US may be 0; at RS or
// the end of input, 0 counts as missing and gives -1.
int read_dec_buffered(int record) {
    std::uint32_t value = 0;
    for (;;) {
        const int byte = stream_get();
        const auto result = static_cast<std::int32_t>(value);
        if (byte == -1) {
            return result > 0 ? result : -1;
        }
        vstream_push(byte, record);
        if (byte == kUs) {
            return result;
        }
        if (byte == kRs) {
            // RS is returned to the input and taken off the record, so that scan_bytes meets it
            // itself and lowers the depth.
            stream_unget(byte);
            vstream_pop(record);
            return result > 0 ? result : -1;
        }
        if (byte >= '0' && byte <= '9') {
            value = value * 10u + static_cast<std::uint32_t>(byte - '0');
        }
    }
}

// A pair of exact values replaces the column values only when both are present.
void exact_pair(int record, std::int32_t& one, std::int32_t& two) {
    // Both are read before either is tested, so the reading position is the same whether or not
    // they count.
    const int exact_one = read_dec_buffered(record);
    const int exact_two = read_dec_buffered(record);
    if (exact_one != -1 && exact_two != -1) {
        one = exact_one;
        two = exact_two;
    }
}

// The first-line indent grows only while this holds; spans found later add to the left indent
// alone.
bool no_text_yet(const Scan& scan) {
    return !scan.text_seen && scan.line_ends == 0;
}

// False when the key ends the scan.
bool handle_key(Scan& scan, std::int32_t key) {
    const int record = scan.record;
    if (is(key, "HNL") || is(key, "SEP") || is(key, "SYT") || is(key, "HCB") || is(key, "SCB") ||
        is(key, "ECM") || is(key, "APO") || is(key, "HF1") || is(key, "HF2")) {
        return false;
    }
    if (is(key, "SNL") || is(key, "HHL") || is(key, "SHL") || is(key, "NLN")) {
        scan.text_seen = false;
        // The first line end lets the scan go on to the tags that open the second line; the second
        // one stops it.
        return ++scan.line_ends < 2;
    }
    if (is(key, "STM")) {
        std::int32_t from = columns(read_dec_buffered(record));
        std::int32_t to = columns(read_dec_buffered(record));
        exact_pair(record, from, to);
        // Overlapping spans count once: 0 to 720 followed by 500 to 1440 adds 720 the second time,
        // not 940.
        if (scan.previous_end != -1 && from < scan.previous_end) {
            from = scan.previous_end;
        }
        scan.previous_end = to;
        if (to >= from && from >= 0 && !scan.indented_start) {
            // A span that straddles the default left margin counts only from there: with a margin
            // of 1000, 0 to 1440 adds 440.
            if (scan.a > from && scan.a < to) {
                from = scan.a;
            }
            scan.left += to - from;
            if (no_text_yet(scan)) {
                scan.first += to - from;
            }
        }
    } else if (is(key, "LRT")) {
        read_dec_buffered(record);
        std::int32_t v = columns(read_dec_buffered(record));
        if (const int exact = read_dec_buffered(record); exact != -1) {
            v = exact;
        }
        if (v >= 0) {
            scan.left += v;
            scan.right += v;
            if (no_text_yet(scan)) {
                scan.first += v;
            }
        }
    } else if (is(key, "LMR")) {
        std::int32_t v = columns(read_dec_buffered(record));
        if (const int exact = read_dec_buffered(record); exact != -1) {
            v = exact;
        }
        if (v >= 0 && !scan.indented_start) {
            // May make the first-line indent negative, which tt_STM resolves.
            scan.first -= v;
        }
    } else if (is(key, "IPS")) {
        std::int32_t l = columns(read_dec_buffered(record));
        std::int32_t m = columns(read_dec_buffered(record));
        const int exact_l = read_dec_buffered(record);
        const int exact_m = read_dec_buffered(record);
        if (exact_l != -1 && exact_m != -1) {
            // Exact positions include the default left margin, while the sums here are relative to
            // it.
            l = exact_l - scan.a;
            m = exact_m - scan.a;
        }
        if (l >= 0 && m >= 0) {
            // Replaces what was added up so far. The flag below then keeps STM and LMR from
            // changing it until ETM.
            scan.left = l;
            scan.first = m;
            scan.indented_start = true;
            if (m > l) {
                // A first line starting five columns right of the others lets up to five leading
                // blanks be dropped.
                scan.tab_columns = (m - l) / kTwipsPerColumn;
                scan.tab_seen = true;
            }
        }
    } else if (is(key, "RMI")) {
        const std::int32_t c = columns(read_dec_buffered(record));
        const int t = read_dec_buffered(record);
        if (t > 0) {
            scan.right = t;
        } else if (c > 0) {
            scan.right = c;
        }
    } else if (is(key, "ETM")) {
        scan.first = 0;
        scan.left = 0;
        scan.indented_start = false;
        scan.previous_end = -1;
    } else if (is(key, "TAB") && scan.tab_seen) {
        if (read_dec_buffered(record) == 1) {
            // The indent's tab goes: the tag is taken out of what is put back.
            scan.tab_columns = 0;
            skip_to_tag_end();
            // Unwinds the record to just before the tag's ESC, so the tag is not put back. Its RS
            // was swallowed by the skip, hence the depth is lowered here.
            while (vstream_size(record) > scan.tag_start) {
                vstream_pop(record);
            }
            scan.depth = std::max(0, scan.depth - 1);
        }
    }
    return true;
}

void scan_bytes(Scan& scan, std::int32_t trigger) {
    // Holds the last four bytes seen inside tags: a GS followed by three bytes is a key.
    std::array<int, 4> window = {kGs, 0, 0, 0};
    if (!handle_key(scan, trigger)) {
        return;
    }
    for (;;) {
        const int byte = stream_get();
        if (byte == -1) {
            return;
        }
        vstream_push(byte, scan.record);
        if (byte == kEsc) {
            scan.tag_start = vstream_size(scan.record) - 1;
            ++scan.depth;
        }
        if (byte == kRs) {
            // A stray RS outside every tag leaves the depth at 0.
            scan.depth = std::max(0, scan.depth - 1);
            continue;
        }
        if (scan.depth > 0) {
            window = {window[1], window[2], window[3], byte};
            if (window[0] == kGs &&
                !handle_key(scan, pack_tag_key(window[1], window[2], window[3]))) {
                return;
            }
            continue;
        }
        // Text on the second line ends the scan; that byte is already recorded and goes back with
        // the rest.
        if (scan.line_ends > 0) {
            return;
        }
        if (!scan.text_seen && scan.tab_columns > 0 && byte == ' ' &&
            scan.blanks_dropped < scan.tab_columns) {
            // Taken off the record, the blank never returns to the input. With five columns to
            // drop, a sixth blank counts as text.
            vstream_pop(scan.record);
            ++scan.blanks_dropped;
            continue;
        }
        scan.text_seen = true;
    }
}

} // namespace

int scan_paragraph_indents(std::int32_t default_left_margin, std::int32_t& first,
                           std::int32_t& left, std::int32_t& right, std::int32_t key) {
    first = left = right = 0;
    Scan scan;
    scan.a = default_left_margin;
    scan.record = vstream_create(kRecordSize);
    if (scan.record == -1) {
        return -1;
    }
    scan_bytes(scan, key);
    // The input reads again from where the scan began.
    for (int byte = vstream_pop(scan.record); byte != -1; byte = vstream_pop(scan.record)) {
        // The record gives up its last byte first, so putting the bytes back one by one restores
        // their order.
        stream_unget(byte);
    }
    vstream_delete(scan.record);
    first = scan.first;
    left = scan.left;
    right = scan.right;
    return 0;
}

int scan_indents_exact(std::int32_t default_left_margin, std::int32_t& first, std::int32_t& left,
                       std::int32_t& right, std::int32_t key) {
    // The status is dropped: if no record could be created, the three indents are 0.
    scan_paragraph_indents(default_left_margin, first, left, right, key);
    return 0;
}

int tt_STM() {
    FrameRecord& frame = reader_current_frame();
    const std::int32_t key = doc_reader_state().current_tag;
    // Later indent tags of the line find the flag set and are only skipped.
    if (frame.indents_scanned == 0 && frame.column_mode == 0) {
        std::int32_t first = 0, left = 0, right = 0;
        scan_indents_exact(frame.default_left_margin, first, left, right, key);
        if (first < 0) {
            if (frame.next_first_line_indent > -std::int64_t{first}) {
                // A negative sum hangs the first line back from the indent already pending: -500
                // against 1440 gives a first line at 940 and a left indent of 1440. This must be
                // read before it is overwritten below.
                first = frame.next_first_line_indent + first;
                left = frame.next_first_line_indent;
            } else {
                first = 0;
            }
        }
        frame.next_first_line_indent = std::max(first, 0);
        frame.next_left_indent = std::max(left, 0);
        frame.next_right_indent = std::max(right, 0);
        frame.indents_scanned = 1;
    }
    // The scan put the tag's parameters back into the input, so they still have to be passed over
    // here.
    skip_to_tag_end();
    if (is(key, "RMI")) {
        expect_tag(pack_tag_key("RSM"));
    }
    return 0;
}

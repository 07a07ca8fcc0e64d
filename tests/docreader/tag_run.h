// Runs a tagged document through the reader on a fresh engine and describes the items it
// handed over in words, so that tables of cases read like the document:
//
//   {"bold", tag("BBT") + "x", {"font(Courier 10 1)", "text(x)"}}
//
// Consecutive characters form one text(...) entry (bytes outside 0x20-0x7E as <hex>);
// fonts are described by the engine's record of the id (name, points, attributes); every
// other item by its name, with its value when it has one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/docreader/docreader_fixture.h"
#include "tests/support/item_observer.h"
#include "tests/support/tag_stream.h"

namespace doctest {

using FrameStep = std::function<void(FrameRecord& main)>;

struct TagCase {
    const char* what;
    std::string input;
    std::vector<std::string> items;
    FrameStep setup = nullptr; // before the first step
    FrameStep check = nullptr; // after the last step, on the main frame
    int result = 0;            // of the processing loop, or the exit code
    bool exits = false;
};

inline std::string describe_item(int item, std::int32_t value) {
    char number[32];
    switch (item) {
    case item_font: {
        const FontRecord* font = find_font_record(value);
        if (font == nullptr) {
            return "font(none " + std::to_string(value) + ")";
        }
        return "font(" + font->name + " " + std::to_string(font->size) + " " +
               std::to_string(font->attributes) + ")";
    }
    case item_colour:
        std::snprintf(number, sizeof number, "%06X", static_cast<unsigned>(value));
        return std::string("colour(") + number + ")";
    case item_revision_mode:
        return "revision(" + std::to_string(value) + ")";
    case item_bottom_margin:
        return "bottom_margin(" + std::to_string(value) + ")";
    case item_left_margin:
        return "left_margin(" + std::to_string(value) + ")";
    case item_right_margin:
        return "right_margin(" + std::to_string(value) + ")";
    case item_top_margin:
        return "top_margin(" + std::to_string(value) + ")";
    case item_new_line:
        return "new_line";
    case item_underline_on:
        return "underline_on";
    case item_underline_off:
        return "underline_off";
    case item_strike_on:
        return "strike_on";
    case item_strike_off:
        return "strike_off";
    case item_superscript_on:
        return "superscript_on";
    case item_superscript_off:
        return "superscript_off";
    case item_subscript_on:
        return "subscript_on";
    case item_subscript_off:
        return "subscript_off";
    case item_page_number:
        return "page_number";
    default:
        return "item" + std::to_string(item) + "(" + std::to_string(value) + ")";
    }
}

inline std::vector<std::string> describe(const std::vector<layouttest::TracedItem>& items) {
    std::vector<std::string> out;
    std::string text;
    const auto end_text = [&] {
        if (!text.empty()) {
            out.push_back("text(" + text + ")");
            text.clear();
        }
    };
    for (const layouttest::TracedItem& item : items) {
        if (item.item == item_character) {
            const int c = item.value & 0xFF;
            if (c >= 0x20 && c <= 0x7E) {
                text += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "<%02X>", c);
                text += hex;
            }
            continue;
        }
        end_text();
        out.push_back(describe_item(item.item, item.value));
    }
    end_text();
    return out;
}

class TagRunTest : public ReaderTest {
  protected:
    // The steps of processing, with the setup between opening the document and the first
    // step; with finish, the end of processing follows (the pages reach the device).
    void run(const TagCase& c, bool finish = false) {
        SCOPED_TRACE(c.what);
        feed(c.input);
        reset_reader_state();
        vantrel_clear_font_definitions();
        ASSERT_EQ(vantrel_open_document(), 0);
        FrameRecord& main = main_frame_record();
        set_reader_current_frame(main);
        if (c.setup) {
            c.setup(main);
        }
        device.clear_log();
        device.texts.clear();
        std::optional<layouttest::ItemTrace> trace;
        trace.emplace();
        const auto take_items = [&] {
            if (trace) {
                items = describe(trace->items);
                trace.reset();
            }
        };
        int result = 0;
        bool finished = false;
        const int code = rt::exit_code([&] {
            for (;;) {
                const int step = process_ICF();
                if (step == 255) {
                    break;
                }
                if (step < 0) {
                    result = step;
                    return;
                }
            }
            take_items();
            if (c.check) {
                c.check(main_frame_record());
            }
            if (finish) {
                vantrel_end_processing();
                finished = true;
            }
        });
        take_items();
        if (c.exits) {
            EXPECT_EQ(code, c.result);
        } else {
            EXPECT_EQ(code, -1) << "no exit";
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(items, c.items);
        if (!finished) {
            release_document();
        }
        stream_close();
        close_all_files();
    }

    // The device's calls of the given name, e.g. "begin_page(".
    std::vector<std::string> device_calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& call : device.log) {
            if (call.compare(0, prefix.size(), prefix) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }

    std::vector<std::string> items;
};

} // namespace doctest

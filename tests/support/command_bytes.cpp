/*
 * Builds engine command bytes and reads them back through the same table of argument sizes, so
 * both directions follow the engine's layout. decode splits bytes into text runs and commands, and
 * text_of and describe format its result. The buffer helpers move such bytes through the engine's
 * put and get calls.
 */
#include "tests/support/command_bytes.h"

#include <gtest/gtest.h>

#include "layout/layout.h"

namespace layouttest {

namespace cmd {

std::string text(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        out += c;
        if (static_cast<unsigned char>(c) == command_escape) {
            out += c;
        }
    }
    return out;
}

std::string command(int code, std::int32_t value, int lead) {
    std::string out;
    out += static_cast<char>(command_escape);
    out += static_cast<char>(code);
    // The mask keeps the index within the 32 entries, so a code above 31 borrows the sizes of
    // another command.
    const CommandArguments& args = command_argument_sizes[code & 31];
    if (args.lead != 0) {
        out += static_cast<char>(lead & 0xFF);
    }
    const auto bits = static_cast<std::uint32_t>(value);
    // The value goes out high byte first, and bytes beyond the command's size are dropped: 300 in
    // two bytes is 0x01 0x2C.
    for (int i = args.value_bytes - 1; i >= 0; --i) {
        out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    return out;
}

} // namespace cmd

std::vector<DecodedItem> decode(std::string_view bytes) {
    std::vector<DecodedItem> items;
    std::size_t i = 0;
    const auto byte_at = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const auto add_text = [&](char c) {
        // Consecutive text bytes extend one item, so an escaped 31 does not split a run.
        if (items.empty() || !items.back().is_text) {
            items.push_back(DecodedItem{true, {}, 0, 0, 0, false});
        }
        items.back().text += c;
    };
    while (i < bytes.size()) {
        if (byte_at(i) != command_escape) {
            add_text(bytes[i++]);
            continue;
        }
        if (i + 1 >= bytes.size()) {
            // A lone escape at the end has no code, which -1 marks.
            items.push_back(DecodedItem{false, {}, -1, 0, 0, true});
            break;
        }
        const int code = byte_at(i + 1);
        i += 2;
        if (code == command_escape) {
            add_text(static_cast<char>(command_escape));
            continue;
        }
        DecodedItem item{false, {}, code, 0, 0, false};
        const CommandArguments& args = command_argument_sizes[code & 31];
        // A code above 31 has no known length, so the next item cannot be located and decoding
        // ends, as it does for missing arguments.
        if (code > 31 || i + static_cast<std::size_t>(command_argument_size(code)) > bytes.size()) {
            item.truncated = true;
            items.push_back(item);
            break;
        }
        if (args.lead != 0) {
            item.lead = byte_at(i++);
        }
        std::uint32_t bits = 0;
        for (int k = 0; k < args.value_bytes; ++k) {
            bits = (bits << 8) | byte_at(i++);
        }
        // Extends the sign of a short value. For the two bytes FF FE the sign bit is 0x8000:
        // 0xFFFE becomes 0x7FFE, and subtracting 0x8000 gives -2. Four bytes already fill the
        // value.
        if (args.value_signed && args.value_bytes > 0 && args.value_bytes < 4) {
            const std::uint32_t sign = 1u << (8 * args.value_bytes - 1);
            bits = (bits ^ sign) - sign;
        }
        item.value = static_cast<std::int32_t>(bits);
        items.push_back(item);
    }
    return items;
}

std::string text_of(std::string_view bytes) {
    std::string out;
    for (const DecodedItem& item : decode(bytes)) {
        if (item.is_text) {
            out += item.text;
        }
    }
    return out;
}

std::string describe(std::string_view bytes) {
    std::string out;
    for (const DecodedItem& item : decode(bytes)) {
        if (!out.empty()) {
            out += ' ';
        }
        if (item.is_text) {
            out += "text(" + item.text + ")";
            continue;
        }
        // Codes -1 and above 31 have no table entry. They occur only in truncated items, which
        // leave the loop body before the unchecked lookup below.
        const char* name =
            item.code >= 0 && item.code <= 31 ? command_argument_sizes[item.code].name : "escape";
        if (item.truncated) {
            out += std::string("truncated(") + name + ")";
            continue;
        }
        out += name;
        const CommandArguments& args = command_argument_sizes[item.code];
        if (args.lead != 0) {
            out += "(" + std::to_string(item.lead) + "," + std::to_string(item.value) + ")";
        } else if (args.value_bytes != 0) {
            out += "(" + std::to_string(item.value) + ")";
        }
    }
    return out;
}

void put_bytes(int buffer, std::string_view bytes) {
    for (char c : bytes) {
        // A failed assertion leaves only this function; the caller carries on with a partly filled
        // buffer.
        ASSERT_EQ(vantrel_bufput(static_cast<unsigned char>(c), buffer), 0);
    }
}

std::string take_bytes(int buffer) {
    std::string out;
    for (int byte = vantrel_bufget(buffer); byte != -1; byte = vantrel_bufget(buffer)) {
        out += static_cast<char>(byte);
    }
    return out;
}

// Reading empties the buffer, so the bytes are put back in the order they came out.
std::string peek_bytes(int buffer) {
    std::string out = take_bytes(buffer);
    for (char c : out) {
        vantrel_bufput(static_cast<unsigned char>(c), buffer);
    }
    return out;
}

} // namespace layouttest

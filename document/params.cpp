// Readers of tag parameters, tag skips and look-ahead, strings with embedded character
// tags and the extended-character decoding.
#include <cstdint>

#include "document/document.h"
#include "document/reader_state.h"
#include "runtime/runtime.h"

namespace {

// Bytes that are no hex digit give -1, which the parameter readers skip, so a stray character does
// not end a number.
int hex_digit(int byte) {
    if (byte >= '0' && byte <= '9') {
        return byte - '0';
    }
    if (byte >= 'A' && byte <= 'F') {
        return byte - 'A' + 10;
    }
    if (byte >= 'a' && byte <= 'f') {
        return byte - 'a' + 10;
    }
    return -1;
}

// Long digit runs wrap as 32-bit arithmetic does, without undefined behaviour.
std::int32_t as_signed(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

// The flag is set here but not cleared, so one test after several reads tells whether a parameter
// was missing. A real value of -1 counts as missing too.
int missing_or(int value) {
    if (value == -1) {
        doc_reader_state().parameter_missing = -1;
        return 0;
    }
    return value;
}

// The result lies within 0 to 37 and so fits six bits. All other bytes, lower-case letters
// included, share 37.
int name_index(int byte) {
    if (byte == ' ') {
        return 0;
    }
    if (byte >= 'A' && byte <= 'Z') {
        return byte - 'A' + 1;
    }
    if (byte >= '0' && byte <= '9') {
        return byte - '0' + 27;
    }
    return 37;
}

// Pushes back the bytes read, last first, so that they are read again in order.
void push_back(const int* bytes, int count) {
    for (int i = count - 1; i >= 0; --i) {
        stream_unget(bytes[i]);
    }
}

int translate_from_437(int code, int target_page) {
    if (code < 0) {
        return -1;
    }
    return target_page == 437 ? code : translate_code_page_char(437, target_page, code);
}

} // namespace

// The first two letters take five bits each and the index of the third starts at bit 10: UCS gives
// 21 | 3 << 5 | 19 << 10 = 0x4C75. The first letter gives at least 1, so 0 is free to mean an
// invalid name.
std::int32_t pack_tag_key(int first, int second, int third) {
    if (first < 'A' || first > 'Z' || second < 'A' || second > 'Z') {
        return 0;
    }
    return (first - 64) | ((second - 64) << 5) | (name_index(third) << 10);
}

std::int32_t pack_tag_key(const char* name) {
    return pack_tag_key(static_cast<unsigned char>(name[0]), static_cast<unsigned char>(name[1]),
                        static_cast<unsigned char>(name[2]));
}

// kUs is consumed and may end an empty parameter, which gives 0. kRs is pushed back for whatever
// ends the tag, so reading past the last parameter gives -1 each time and loops over parameters
// stop. Before kRs a value of 0 counts as missing.
int read_hex_param() {
    std::uint32_t value = 0;
    for (;;) {
        const int byte = stream_get();
        if (byte == -1) {
            return as_signed(value) > 0 ? as_signed(value) : -1;
        }
        if (byte == kUs) {
            return as_signed(value);
        }
        if (byte == kRs) {
            stream_unget(byte);
            return as_signed(value) > 0 ? as_signed(value) : -1;
        }
        const int digit = hex_digit(byte);
        if (digit >= 0) {
            value = value * 16u + static_cast<std::uint32_t>(digit);
        }
    }
}

// Reads two bytes at most and no separator after them: 4C gives 76 with the stream right behind
// the C. A byte that is no digit still uses up one of the two.
int read_hex_byte_param() {
    int value = 0;
    for (int count = 0; count < 2; ++count) {
        const int byte = stream_get();
        if (byte == -1) {
            return -1;
        }
        if (byte == kUs) {
            return count > 0 ? value : -1;
        }
        if (byte == kRs) {
            stream_unget(byte);
            return count > 0 ? value : -1;
        }
        const int digit = hex_digit(byte);
        if (digit >= 0) {
            value = value * 16 + digit;
        }
    }
    return value;
}

// Unlike in the hex reader, a written 0 before kRs is a value, which the digits flag remembers.
// Signs are skipped, so -12 reads as 12.
int read_dec_param() {
    std::uint32_t value = 0;
    bool digits = false;
    for (;;) {
        const int byte = stream_get();
        if (byte == -1) {
            return as_signed(value) > 0 ? as_signed(value) : -1;
        }
        if (byte == kUs) {
            return as_signed(value);
        }
        if (byte == kRs) {
            stream_unget(byte);
            return digits ? as_signed(value) : -1;
        }
        if (byte >= '0' && byte <= '9') {
            value = value * 10u + static_cast<std::uint32_t>(byte - '0');
            digits = true;
        }
    }
}

// The test is for non-zero, not positive, so a value that wrapped below zero still gets through
// before kRs: 3000000000 gives -1294967296.
int read_long_param() {
    std::uint32_t value = 0;
    for (;;) {
        const int byte = stream_get();
        if (byte == -1) {
            return value != 0 ? as_signed(value) : -1;
        }
        if (byte == kUs) {
            return as_signed(value);
        }
        if (byte == kRs) {
            stream_unget(byte);
            return value != 0 ? as_signed(value) : -1;
        }
        if (byte >= '0' && byte <= '9') {
            value = value * 10u + static_cast<std::uint32_t>(byte - '0');
        }
    }
}

// The last character before kUs wins, and an embedded tag counts as a full stop. An empty
// parameter gives 0; without kUs the result is -1.
int read_char_param() {
    int result = 0;
    for (;;) {
        const int byte = stream_get();
        if (byte == -1) {
            return -1;
        }
        if (byte == kUs) {
            return result;
        }
        if (byte == kRs) {
            stream_unget(byte);
            return -1;
        }
        if (byte == kEsc) {
            eat_tag();
            result = '.';
        } else {
            result = byte;
        }
    }
}

int vantrel_get_dec() {
    return missing_or(read_dec_param());
}
int vantrel_get_long() {
    return missing_or(read_long_param());
}
int vantrel_get_hex() {
    return missing_or(read_hex_param());
}
int vantrel_get_hex_byte() {
    return missing_or(read_hex_byte_param());
}

// The tag's own kEsc has been read already, hence the starting depth of 1. Embedded tags raise it,
// so their kRs does not end the outer tag.
int eat_tag() {
    int depth = 1;
    for (int byte = stream_get(); byte != -1; byte = stream_get()) {
        if (byte == kEsc) {
            ++depth;
        } else if (byte == kRs && --depth == 0) {
            break;
        }
    }
    return 0;
}

// Keeps no depth: the first kRs ends the skip, even that of an embedded tag.
int skip_to_tag_end() {
    for (int byte = stream_get(); byte != -1 && byte != kRs; byte = stream_get()) {
    }
    return 0;
}

// The bytes go back whatever they are, so the stream must accept five in a row. 0 means a match.
int peek_tag(std::int32_t key) {
    int bytes[5];
    int count = 0;
    while (count < 5) {
        const int byte = stream_get();
        if (byte == -1) {
            break;
        }
        bytes[count++] = byte;
    }
    push_back(bytes, count);
    if (count == 5 && bytes[1] == kGs && pack_tag_key(bytes[2], bytes[3], bytes[4]) == key) {
        return 0;
    }
    return -1;
}

// A match consumes the whole tag; a mismatch leaves the stream as it was.
int expect_tag(std::int32_t key) {
    int bytes[5];
    int count = 0;
    while (count < 5) {
        const int byte = stream_get();
        if (byte == -1) {
            push_back(bytes, count);
            return -1;
        }
        bytes[count++] = byte;
        const bool wrong = (count == 1 && byte != kEsc) || (count == 2 && byte != kGs);
        if (wrong) {
            push_back(bytes, count);
            return -1;
        }
    }
    if (pack_tag_key(bytes[2], bytes[3], bytes[4]) != key) {
        push_back(bytes, count);
        return -1;
    }
    eat_tag();
    return 0;
}

// Expects kEsc to be read already and stops behind the name, where eat_tag or a parameter reader
// goes on. A cut-off name gives 0, which no valid tag has.
std::int32_t read_tag_key() {
    stream_get(); // the GS
    const int first = stream_get();
    const int second = stream_get();
    const int third = stream_get();
    if (first == -1 || second == -1 || third == -1) {
        return 0;
    }
    return pack_tag_key(first, second, third);
}

// Returns the number of characters kept, with one byte reserved for the terminator. Longer text is
// still read up to kUs so that the next parameter starts in the right place: with size 4, ABCDE
// stores ABC and returns 3.
int vantrel_get_string(char* buffer, int size) {
    static constexpr std::int32_t key_UCS = 0x4C75;
    static constexpr std::int32_t key_XCS = 0x4C78;
    const int limit = size > 0 ? size - 1 : 0;
    int n = 0;
    for (;;) {
        const int byte = stream_get();
        if (byte == -1) {
            doc_reader_state().parameter_missing = -1;
            break;
        }
        if (byte == kUs) {
            break;
        }
        if (byte == kRs) {
            // The handler's own skip ends the tag.
            stream_unget(byte);
            break;
        }
        if (byte == kEsc) {
            // Embedded tags are parsed whole even when nothing more is kept, so that their
            // separators never end the string.
            const std::int32_t key = read_tag_key();
            if (key == key_UCS) {
                n += read_ucs_chars(buffer != nullptr ? buffer + n : nullptr, limit - n);
            } else if (key == key_XCS) {
                const int code = read_extended_char(850);
                if (n < limit) {
                    buffer[n++] = static_cast<char>(code & 0xFF);
                }
            } else {
                eat_tag();
            }
            continue;
        }
        if (n < limit) {
            buffer[n++] = static_cast<char>(byte);
        }
    }
    if (size > 0) {
        buffer[n] = '\0';
    }
    return n;
}

// Room is tested before the write, so a null buffer is fine when there is no room. The code that
// no longer fits is dropped with the rest of the tag.
int read_ucs_chars(char* buffer, int room) {
    int count = 0;
    for (;;) {
        const int code = read_hex_param();
        if (code == -1 || count >= room) {
            break;
        }
        buffer[count++] = static_cast<char>(translate_code_page_char(437, 850, code) & 0xFF);
    }
    skip_to_tag_end();
    return count;
}

int read_extended_char(int target_page) {
    const int page = read_dec_param();
    const int code = read_hex_param();
    // The code needs no translation here, but the fallback behind the tag must go, or the
    // character would appear twice.
    if (page == target_page) {
        skip_to_tag_end();
        eat_char_fallback();
        return code;
    }
    return convert_extended_char(code, page, target_page);
}

int convert_extended_char(int code, int page, int target_page) {
    static constexpr std::int32_t key_UCS = 0x4C75;
    static constexpr std::int32_t key_HEX = 0x60A8;
    int result = -1;
    if (code >= 0 && code_page_column(page) >= 0) {
        // Codes under 0x80 pass unchanged except in page 9997, which goes through the translation
        // throughout.
        result = (code < 0x80 && page != 9997) ? code
                                               : translate_code_page_char(page, target_page, code);
    }
    // The fallback follows the tag in the stream, so the tag has to be finished before either
    // branch looks for it.
    eat_tag();
    if (result > 0) {
        eat_char_fallback();
        return result;
    }
    if (peek_tag(key_UCS) == 0 || peek_tag(key_HEX) == 0) {
        // peek_tag put its five bytes back; they are taken again to reach the parameter.
        for (int i = 0; i < 5; ++i) {
            stream_get();
        }
        const int fallback = translate_from_437(read_hex_param(), target_page);
        eat_tag();
        return fallback;
    }
    const int byte = stream_get();
    // A printable byte is itself the fallback. A control byte may belong to a tag or separator and
    // goes back.
    if (byte >= 32) {
        return byte;
    }
    if (byte != -1) {
        stream_unget(byte);
    }
    return -1;
}

// Drops one fallback at most: a UCS tag, else a HEX tag, else one plain character.
void eat_char_fallback() {
    if (expect_tag(0x4C75) == 0 || expect_tag(0x60A8) == 0) {
        return;
    }
    const int byte = stream_get();
    if (byte != -1 && byte < 32) {
        stream_unget(byte);
    }
}

// The intermediate graphics file format: framing rules and header checks.
#include "graphics/format.h"

namespace {

int upper_ascii(int byte) {
    return (byte >= 'a' && byte <= 'z') ? byte - 'a' + 'A' : byte;
}

// The bytes equal the first count characters of the text without regard to case; a -1
// (end of input) equals nothing. When count takes in the text's NUL, the bytes must hold
// it at the same place, which is what comparing them as a terminated string means.
bool bytes_match_text_nocase(const int* bytes, int count, const char* text) {
    for (int i = 0; i < count; ++i) {
        const int expected = static_cast<unsigned char>(text[i]);
        if (bytes[i] < 0 || upper_ascii(bytes[i]) != upper_ascii(expected)) {
            return false;
        }
    }
    return true;
}

bool lead_is(const int lead[3], const std::uint8_t expected[3]) {
    return lead[0] == expected[0] && lead[1] == expected[1] && lead[2] == expected[2];
}

} // namespace

bool is_defined_record_code(int code) {
    if (code < 1 || code > kMaxRecordCode) {
        return false;
    }
    switch (code) {
    case 6:
    case 7:
    case 10:
    case 11:
    case 21:
        return false;
    default:
        return code < 53 || code > 57;
    }
}

int record_length_size(std::uint32_t length) {
    if (length <= kMaxShortLength) {
        return 1;
    }
    return length <= kMaxWordLength ? 3 : 5;
}

int encode_record_length(std::uint32_t length, std::uint8_t out[kMaxLengthBytes]) {
    if (length > kMaxRecordLength) {
        length = kMaxRecordLength;
    }
    if (length <= kMaxShortLength) {
        out[0] = static_cast<std::uint8_t>(length);
        return 1;
    }
    out[0] = kLengthEscape;
    if (length <= kMaxWordLength) {
        out[1] = static_cast<std::uint8_t>(length & 0xFF);
        out[2] = static_cast<std::uint8_t>(length >> 8);
        return 3;
    }
    const std::uint32_t first = kLongLengthFlag | (length >> 16);
    const std::uint32_t second = length & 0xFFFF;
    out[1] = static_cast<std::uint8_t>(first & 0xFF);
    out[2] = static_cast<std::uint8_t>(first >> 8);
    out[3] = static_cast<std::uint8_t>(second & 0xFF);
    out[4] = static_cast<std::uint8_t>(second >> 8);
    return 5;
}

int header_version_from_lead(const int lead[3]) {
    if (lead_is(lead, kSignatureLead)) {
        return 2;
    }
    if (lead_is(lead, kVersion3Lead)) {
        return 3;
    }
    return 0;
}

bool signature_text_matches(const int body[kSignatureBodySize]) {
    // The text has 17 characters and its NUL is the 18th byte.
    return bytes_match_text_nocase(body, kSignatureBodySize, kSignatureText);
}

bool version3_banner_matches(const int banner[kVersion3BannerSize]) {
    return bytes_match_text_nocase(banner, kVersion3BannerSize, kVersion3Banner);
}

int read_graphics_file_header(const std::function<int()>& next_byte) {
    int lead[3];
    for (int& byte : lead) {
        byte = next_byte();
    }
    const int version = header_version_from_lead(lead);
    if (version == 2) {
        int body[kSignatureBodySize];
        for (int& byte : body) {
            byte = next_byte();
        }
        return signature_text_matches(body) ? 2 : 0;
    }
    if (version == 3) {
        for (int i = 0; i < kVersion3SkippedBytes; ++i) {
            next_byte();
        }
        int banner[kVersion3BannerSize];
        for (int& byte : banner) {
            byte = next_byte();
        }
        return version3_banner_matches(banner) ? 3 : 0;
    }
    return 0;
}

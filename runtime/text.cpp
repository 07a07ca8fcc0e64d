// Text search helpers that fold the ASCII letters only; other bytes compare as they are.
#include "runtime/runtime.h"

// Finds text regardless of ASCII case: the search runs the prefix test at successive positions,
// and that test folds both bytes before comparing.
unsigned char to_upper_ascii(unsigned char byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

int starts_with_nocase(const char* text, const char* prefix) {
    if (!prefix) {
        return 1;
    }
    if (!text) {
        return *prefix == '\0';
    }
    for (; *prefix; ++text, ++prefix) {
        if (*text == '\0' || to_upper_ascii(static_cast<unsigned char>(*text)) !=
                                 to_upper_ascii(static_cast<unsigned char>(*prefix))) {
            return 0;
        }
    }
    return 1;
}

const char* find_text_nocase(const char* text, const char* pattern) {
    if (!text) {
        return nullptr;
    }
    // Empty text gives null even for an empty pattern, as the loop never runs; otherwise a null or
    // empty pattern matches at the first byte.
    for (; *text; ++text) {
        if (starts_with_nocase(text, pattern)) {
            return text;
        }
    }
    return nullptr;
}

// Translation of single characters between the ten code pages.
#include "document/code_page.h"

// Maps a character code between code pages by finding the table row whose source column natively
// holds it and reading that row's target column. Equal pages and shared ASCII bypass the table,
// and the byte form turns a failed lookup into the unchanged input byte.
int code_page_column(int page) {
    for (int column = 0; column < kCodePageColumns; ++column) {
        if (kCodePageNumbers[column] == page)
            return column;
    }
    return -1;
}

int translate_code_page_char(int from_page, int to_page, int code) {
    if (from_page == to_page)
        return code;
    // The Symbol and private pages do not share ASCII with the others.
    const bool ascii_shared =
        from_page != 9997 && from_page != 9998 && to_page != 9997 && to_page != 9998;
    if (code >= 32 && code <= 127 && ascii_shared)
        return code;
    const int from = code_page_column(from_page);
    const int to = code_page_column(to_page);
    if (from < 0 || to < 0)
        return -1;
    const auto byte = static_cast<std::uint8_t>(code & 0xFF);
    // Page 850 is column 2, so its bit is 4. Rows without that bit are passed over even when the
    // cell matches.
    const std::uint32_t bit = std::uint32_t{1} << from;
    for (int row = 0; row < kCodePageRows; ++row) {
        const CodePageRow& r = code_page_table[row];
        if ((r.mask & bit) != 0 && r.code[from] == byte)
            return r.code[to];
    }
    return -1;
}

std::uint8_t translate_code_page_byte(int from_page, int to_page, std::uint8_t byte) {
    const int code = translate_code_page_char(from_page, to_page, byte);
    return code < 0 ? byte : static_cast<std::uint8_t>(code);
}

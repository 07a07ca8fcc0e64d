// Translation between the ten code pages of the intermediate files: its own build target,
// shared by the graphics reader and the document reader.
#pragma once

#include <cstdint>

// The code in the target page (0 to 255; 0 can mean the target page has nothing for it),
// or -1.
int translate_code_page_char(int from_page, int to_page, int code);
// For text: the byte in the target page, or the byte unchanged when nothing translates it
// (an unknown page, or a code no row holds), so that text is never lost.
std::uint8_t translate_code_page_byte(int from_page, int to_page, std::uint8_t byte);
// The column of a page in the code-page table, 0 to 9, or -1.
int code_page_column(int page);

// One character in the ten code pages: its code in each page's column, and a mask with
// bit n set when column n holds the character natively (otherwise the cell is a stand-in,
// or 0 when the page has nothing like it). Only native cells are searched.
struct CodePageRow {
    std::uint8_t code[10];
    std::uint8_t reserved[2];
    std::uint32_t mask;
};
static_assert(sizeof(CodePageRow) == 16);

inline constexpr int kCodePageColumns = 10;
inline constexpr int kCodePageRows = 278;
// The page number of each column.
inline constexpr int kCodePageNumbers[kCodePageColumns] = {437,  9999, 850,  819, 8591,
                                                           9998, 8592, 9997, 852, 1250};

// The rows, then a row of zeros.
extern const CodePageRow code_page_table[kCodePageRows + 1];
// The Unicode character each row stands for (0 for the private codes), from the same
// generator as the table.
extern const char32_t code_page_row_character[kCodePageRows];

// Code-page translation, judged against glibc's iconv as an independent mapping.
#include "document/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct IconvPage {
    int page;
    const char* charset;
};

// The pages glibc knows; 819 is ISO 8859-1 with the Windows additions.
const IconvPage kIconvPages[] = {
    {437, "CP437"},       {9999, "MACINTOSH"},  {850, "CP850"}, {819, "CP1252"},
    {8591, "ISO-8859-1"}, {8592, "ISO-8859-2"}, {852, "CP852"}, {1250, "CP1250"},
};

class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            ADD_FAILURE() << "iconv cannot convert " << from << " to " << to;
    }
    ~Converter() {
        if (ok())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Converts in to out; nothing when iconv refuses.
    std::optional<std::string> run(const std::string& in) {
        if (!ok())
            return std::nullopt;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string src = in;
        char out[16];
        char* ip = src.data();
        size_t il = src.size();
        char* op = out;
        size_t ol = sizeof out;
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0)
            return std::nullopt;
        return std::string(out, op);
    }

  private:
    iconv_t cd_;
};

// What iconv makes of each byte of a page, read once per page.
struct PageDecoding {
    std::optional<char32_t> of[256];
};

PageDecoding decode_page(const char* charset) {
    PageDecoding d;
    Converter c("UTF-32LE", charset);
    for (int b = 0; b < 256; ++b) {
        auto out = c.run(std::string(1, static_cast<char>(b)));
        if (!out || out->size() != 4)
            continue;
        const auto* u = reinterpret_cast<const unsigned char*>(out->data());
        d.of[b] = char32_t(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24);
    }
    return d;
}

std::optional<int> encode(const PageDecoding& d, char32_t ch) {
    for (int b = 0; b < 256; ++b) {
        if (d.of[b] == ch)
            return b;
    }
    return std::nullopt;
}

// Native cells the table holds on purpose where glibc differs: the IBM graphic
// characters in the control range, and the Macintosh currency sign at 0xDB (glibc has
// the euro there).
bool deliberate_difference(int page, int code) {
    if ((page == 437 || page == 850 || page == 852) && code < 0x20)
        return true;
    return page == 9999 && code == 0xDB;
}

bool native(const CodePageRow& row, int column) {
    return (row.mask >> column & 1u) != 0;
}

TEST(CodePageTable, NativeCellsDecodeToTheRowsCharacterInIconv) {
    std::vector<PageDecoding> decodings;
    for (const IconvPage& p : kIconvPages)
        decodings.push_back(decode_page(p.charset));
    for (int r = 0; r < kCodePageRows; ++r) {
        const CodePageRow& row = code_page_table[r];
        for (const IconvPage& p : kIconvPages) {
            const PageDecoding& d = decodings[&p - kIconvPages];
            const int column = code_page_column(p.page);
            ASSERT_GE(column, 0);
            const int code = row.code[column];
            if (!native(row, column) || deliberate_difference(p.page, code))
                continue;
            const auto& got = d.of[code];
            ASSERT_TRUE(got.has_value()) << p.charset << " cannot decode " << code;
            EXPECT_EQ(static_cast<std::uint32_t>(*got),
                      static_cast<std::uint32_t>(code_page_row_character[r]))
                << "row " << r << ", page " << p.page << ", code " << code;
        }
    }
}

TEST(CodePageTable, EachPageCodeIsNativeInAtMostOneRow) {
    for (int column = 0; column < kCodePageColumns; ++column) {
        std::vector<int> owner(256, -1);
        for (int r = 0; r < kCodePageRows; ++r) {
            const CodePageRow& row = code_page_table[r];
            if (!native(row, column))
                continue;
            EXPECT_EQ(owner[row.code[column]], -1)
                << "page " << kCodePageNumbers[column] << " code " << int(row.code[column])
                << " in rows " << owner[row.code[column]] << " and " << r;
            owner[row.code[column]] = r;
        }
    }
    const CodePageRow& end = code_page_table[kCodePageRows];
    EXPECT_EQ(end.mask, 0u);
    for (std::uint8_t c : end.code)
        EXPECT_EQ(c, 0);
}

// For every printable high byte of every page iconv knows, and every other such page that
// holds the same character, translation gives that page's code.
TEST(CodePageTranslation, AgreesWithIconvBetweenEveryPairOfPages) {
    std::vector<PageDecoding> decodings;
    for (const IconvPage& p : kIconvPages)
        decodings.push_back(decode_page(p.charset));
    for (const IconvPage& from : kIconvPages) {
        for (int b = 0x80; b <= 0xFF; ++b) {
            if (deliberate_difference(from.page, b))
                continue;
            const auto& ch = decodings[&from - kIconvPages].of[b];
            // C1 controls and the Apple logo are not characters the table carries.
            if (!ch || *ch < 0xA0 || (*ch >= 0xE000 && *ch <= 0xF8FF))
                continue;
            for (const IconvPage& to : kIconvPages) {
                const auto expected = encode(decodings[&to - kIconvPages], *ch);
                if (!expected || deliberate_difference(to.page, *expected))
                    continue;
                EXPECT_EQ(translate_code_page_char(from.page, to.page, b), *expected)
                    << from.charset << " " << b << " to " << to.charset;
            }
        }
    }
}

struct Case {
    int from;
    int to;
    int code;
    int expected;
};

TEST(CodePageTranslation, EdgeCases) {
    const Case cases[] = {
        {437, 850, 0x80, 0x80},   // C with cedilla, same code
        {437, 850, 0x9B, 0xBD},   // cent
        {437, 850, 0xE0, 0x61},   // alpha: the letter a stands in
        {437, 850, 0x9E, 0x00},   // peseta: nothing in page 850
        {437, 850, 0x01, -1},     // no row
        {850, 8591, 0x85, 0xE0},  // a with grave
        {850, 8591, 0xB3, 0x7C},  // box line becomes a bar
        {850, 850, 0xB3, 0xB3},   // same page: unchanged
        {850, 850, 0x01, 0x01},   //
        {437, 850, 'A', 'A'},     // ASCII passes through
        {1234, 850, 'A', 'A'},    // ... even with an unknown page
        {850, 1234, 0x80, -1},    // unknown target page
        {1234, 850, 0x80, -1},    // unknown source page
        {850, 9998, 'a', -1},     // no ASCII pass-through for Symbol
        {850, 9997, 'G', -1},     // nor for the private set
        {9998, 437, 0x61, 0xE0},  // Symbol alpha
        {9998, 850, 0x61, 0x61},  //
        {9997, 850, 1, 'G'},      // private codes
        {9997, 8592, 4, 'i'},     //
        {9997, 850, 5, 0x00},     //
        {9997, 9998, 1, 0x00},    //
        {437, 1250, 0x04, 0x95},  // diamond: bullet in Windows pages
        {437, 8591, 0x04, 0xB7},  // ... middle dot in ISO 8859-1
        {852, 9998, 0x04, 0xA8},  // ... the Symbol diamond
        {9998, 850, 0xA8, 0x04},  //
        {437, 850, 0x14, 0xF4},   // pilcrow graphic
        {850, 437, 0xF4, 0x14},   //
        {9999, 8591, 0xDB, 0xA4}, // the old Macintosh currency sign
        {1250, 8592, 0xBC, 0xA5}, // L with caron
        {1250, 852, 0xBE, 0x96},  // l with caron
        {437, 9998, 0xE1, 0x62},  // sharp s reads as beta in Symbol
        {850, 437, 0x180, 0x80},  // only the low eight bits are looked up
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate_code_page_char(c.from, c.to, c.code), c.expected)
            << c.from << " to " << c.to << " of " << c.code;
}

TEST(CodePageTranslation, ColumnsOfThePages) {
    const int pages[] = {437, 9999, 850, 819, 8591, 9998, 8592, 9997, 852, 1250};
    for (int column = 0; column < 10; ++column)
        EXPECT_EQ(code_page_column(pages[column]), column);
    for (int other : {0, 1, 1252, 8593, -437})
        EXPECT_EQ(code_page_column(other), -1);
}

// Rows as they stand in the table: every cell, an asterisk where the cell is native.
TEST(CodePageTable, TellingRows) {
    const char* rows[] = {
        "80* 82* 80* C7* C7* 00 C7* 00 80* C7*", // C with cedilla
        "85* 88* 85* E0* E0* 00 61 00 61 61",    // a with grave
        "91* BE* 91* E6* E6* 00 61 00 00 00",    // ae ligature
        "9B* A2* BD* A2* A2* 00 43 00 00 00",    // cent sign
        "B4* 2B B4* 2B 2B 00 2B 00 B4* 2B",      // box right junction
        "E0* 61 61 00 00 61* 00 00 00 00",       // Greek small alpha
        "F1* B1* F1* B1* B1* B1* 2B 00 00 B1*",  // plus-minus sign
        "52 A8* A9* AE* AE* E2* 52 00 52 AE*",   // registered sign
        "22 D2* 22 93* 22 22 22 00 22 93*",      // left double quotation mark
        "41 41 41 41 41 00 A1* 00 A4* A5*",      // A with ogonek
        "47 47 47 47 47 00 47 01* 47 47",        // private code 1
    };
    for (const char* text : rows) {
        std::istringstream in(text);
        int cells[10];
        std::uint32_t mask = 0;
        for (int column = 0; column < 10; ++column) {
            std::string cell;
            in >> cell;
            cells[column] = std::stoi(cell, nullptr, 16);
            if (cell.back() == '*')
                mask |= 1u << column;
        }
        int source = 0;
        while ((mask >> source & 1u) == 0)
            ++source;
        const CodePageRow* found = nullptr;
        for (int r = 0; r < kCodePageRows && found == nullptr; ++r) {
            const CodePageRow& row = code_page_table[r];
            if (native(row, source) && row.code[source] == cells[source])
                found = &row;
        }
        ASSERT_NE(found, nullptr) << text;
        EXPECT_EQ(found->mask, mask) << text;
        for (int column = 0; column < 10; ++column)
            EXPECT_EQ(found->code[column], cells[column]) << text << ", column " << column;
    }
}

TEST(CodePageTranslation, TextBytesSurviveWhatNothingTranslates) {
    const Case cases[] = {
        {1234, 850, 0xE9, 0xE9}, // unknown source page
        {437, 4321, 0x82, 0x82}, // unknown target page
        {437, 850, 0x01, 0x01},  // no row
        {850, 8591, 0x85, 0xE0}, // translated as usual
        {437, 850, 0x9E, 0x00},  // the target page has nothing for it
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate_code_page_byte(c.from, c.to, static_cast<std::uint8_t>(c.code)),
                  c.expected)
            << c.from << " to " << c.to << " of " << c.code;
}

} // namespace

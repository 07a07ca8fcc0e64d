// The information query and the format table of each deliverable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pdfdocument/pdfdocument.h"
#include "pdfgraphics/pdfgraphics.h"
#include "postscript/postscript.h"
#include "shell/data_segment.h"
#include "shell/shell.h"

namespace {

// The arguments query_info needs for one library; the name serves only to label a failing case.
struct Library {
    const char* name;
    const StringResource* resources;
    std::size_t count;
};

const Library kQpx612t{"QPX612T", kQpx612tResources, kQpx612tResourceCount};
const Library kPostScript{"KVN107T", kKvn107tResources, kKvn107tResourceCount};
const Library kPdfDocument{"KVN107T-PDF", kKvn107tPdfResources, kKvn107tPdfResourceCount};

// One call and its expected outcome. The value has pointer width because query type 5 passes the
// address of a block in it.
struct Query {
    const Library* library;
    std::int32_t type;
    std::intptr_t value;
    std::intptr_t result;
    const char* text; // what the buffer holds afterwards; null: untouched
};

TEST(InformationQuery, AnswersOfEachLibrary) {
    // Text queries return the length without the terminator, so "Adobe PDF Graphics" gives 18. An
    // index outside the table, such as 1 or -1 with one format, gives 0 and leaves the buffer
    // alone, while the unknown types 0 and 13 give -1. Type 2 with value 1 gives 33, the byte size
    // of the block that the layout test below checks.
    const Query queries[] = {
        {&kQpx612t, 1, 0, 1, nullptr},
        {&kQpx612t, 2, 0, 18, nullptr},
        {&kQpx612t, 2, 1, 33, nullptr},
        {&kQpx612t, 3, 0, 18, "Adobe PDF Graphics"},
        {&kQpx612t, 4, 0, 1, "0"},
        {&kQpx612t, 3, 1, 0, nullptr},
        {&kQpx612t, 3, -1, 0, nullptr},
        {&kQpx612t, 4, 1, 0, nullptr},
        {&kQpx612t, 9, 0, 3, "PDF"},
        {&kQpx612t, 9, 1, 0, nullptr},
        {&kQpx612t, 7, 0, 4, nullptr},
        {&kQpx612t, 6, 0, 0, nullptr},
        {&kQpx612t, 10, 0, 0, nullptr},
        {&kQpx612t, 11, 80, 0, nullptr},
        {&kQpx612t, 12, 0, 0, nullptr},
        {&kQpx612t, 13, 0, -1, nullptr},
        {&kQpx612t, 0, 0, -1, nullptr},
        {&kPostScript, 1, 0, 1, nullptr},
        {&kPostScript, 3, 0, 17, "PostScript (BETA)"},
        {&kPostScript, 6, 0, 17, "PostScript (BETA)"},
        {&kPostScript, 7, 0, 0, nullptr},
        {&kPostScript, 9, 0, 0, nullptr},
        {&kPdfDocument, 3, 0, 17, "Adobe Acrobat PDF"},
        {&kPdfDocument, 4, 0, 1, "0"},
        {&kPdfDocument, 6, 0, 0, nullptr},
        {&kPdfDocument, 7, 0, 0, nullptr},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(std::string(q.library->name) + " type " + std::to_string(q.type) + " value " +
                     std::to_string(q.value));
        // A new segment for each query keeps state left by one query from changing the answer to
        // the next.
        DataSegment fresh;
        DsScope scope(fresh);
        char buffer[100];
        // The filler shows whether anything was written: even an empty string would replace the
        // first '#' with a zero byte.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(query_info(q.library->resources, q.library->count, q.type, q.value, buffer),
                  q.result);
        if (q.text) {
            EXPECT_STREQ(buffer, q.text);
        } else {
            EXPECT_EQ(buffer[0], '#');
        }
    }
}

TEST(InformationQuery, BufferQueriesWithoutABufferWriteNothing) {
    DataSegment fresh;
    DsScope scope(fresh);
    for (std::int32_t type : {3, 4, 6, 9, 10, 11, 12}) {
        EXPECT_EQ(query_info(kQpx612tResources, kQpx612tResourceCount, type, 0, nullptr), -1)
            << type;
    }
}

TEST(InformationQuery, FormatBlockLayout) {
    DataSegment fresh;
    DsScope scope(fresh);
    // The numbers are 4-byte little-endian, and the offsets count from the start of the block. The
    // count and two offsets take 12 bytes, so the name starts at 12. Its 18 characters and
    // terminator end at 31, where the value starts, and "0" with its terminator brings the total
    // to 33.
    const unsigned char expected[33] = {1,   0,   0,   0, // count
                                        12,  0,   0,   0, // name 0
                                        31,  0,   0,   0, // value 0
                                        'A', 'd', 'o', 'b', 'e', ' ', 'P', 'D', 'F', ' ', 'G',
                                        'r', 'a', 'p', 'h', 'i', 'c', 's', 0,   '0', 0};
    // The block is longer than the 33 bytes expected, so the filler at index 33 shows that writing
    // stopped in time.
    std::vector<unsigned char> block(40, 0xEE);
    EXPECT_EQ(query_info(kQpx612tResources, kQpx612tResourceCount, 5,
                         reinterpret_cast<std::intptr_t>(block.data()), nullptr),
              1);
    EXPECT_EQ(std::memcmp(block.data(), expected, sizeof expected), 0);
    EXPECT_EQ(block[33], 0xEE);
    // A null block address is answered with 0 and nothing is written.
    EXPECT_EQ(query_info(kQpx612tResources, kQpx612tResourceCount, 5, 0, nullptr), 0);
}

TEST(InformationQuery, LanguageVariantWithoutVariantResourcesFallsBack) {
    DataSegment fresh;
    DsScope scope(fresh);
    char buffer[100] = {};
    // Type 8 selects the language variant for later queries in the same segment. With no texts for
    // variant 1 the name and display queries must still give the plain ones.
    EXPECT_EQ(query_info(kKvn107tResources, kKvn107tResourceCount, 8, 1, nullptr), -1);
    EXPECT_EQ(query_info(kKvn107tResources, kKvn107tResourceCount, 3, 0, buffer), 17);
    EXPECT_STREQ(buffer, "PostScript (BETA)");
    EXPECT_EQ(query_info(kKvn107tResources, kKvn107tResourceCount, 6, 0, buffer), 17);
    EXPECT_STREQ(buffer, "PostScript (BETA)");
}

TEST(FormatTable, VariantNamesEmptyEntriesAndTheCap) {
    std::vector<StringResource> resources;
    std::vector<std::string> texts;
    // The resources keep c_str() pointers into these strings. If the vector grew and moved them,
    // pointers to short texts could dangle, so room for all 48 entries is reserved first.
    texts.reserve(100);
    auto add = [&](int id, std::string text) {
        texts.push_back(std::move(text));
        resources.push_back({id, texts.back().c_str()});
    };
    // Format i has its name at id 20 + 2i and its value at 21 + 2i. The 22 pairs run up to id 63,
    // and loading must stop at kMaxFormats.
    for (int i = 0; i < 22; ++i) {
        add(20 + 2 * i, "name" + std::to_string(i));
        add(21 + 2 * i, "value" + std::to_string(i));
    }
    // In variant 1 the name of format i has id 101 + i, and the display text has id 100 instead of
    // 99. Values have no variant, so format 0 keeps "value0".
    add(101, "Name0 in variant 1");
    add(102, ""); // an empty variant name: the plain name is used
    add(100, "Display in variant 1");
    add(99, "Display");

    FormatTable table;
    EXPECT_EQ(load_format_table(table, resources.data(), resources.size(), 0), kMaxFormats);
    EXPECT_EQ(table.formats[19].name, "name19");
    EXPECT_EQ(table.formats[19].value, "value19");

    EXPECT_EQ(load_format_table(table, resources.data(), resources.size(), 1), kMaxFormats);
    EXPECT_EQ(table.formats[0].name, "Name0 in variant 1");
    EXPECT_EQ(table.formats[0].value, "value0");
    EXPECT_EQ(table.formats[1].name, "name1");

    DataSegment fresh;
    DsScope scope(fresh);
    char buffer[100];
    query_info(resources.data(), resources.size(), 8, 1, nullptr);
    EXPECT_EQ(query_info(resources.data(), resources.size(), 6, 0, buffer), 20);
    EXPECT_STREQ(buffer, "Display in variant 1");
    // Variant 2 has no display text of its own, so the answer falls back to id 99.
    query_info(resources.data(), resources.size(), 8, 2, nullptr);
    EXPECT_EQ(query_info(resources.data(), resources.size(), 6, 0, buffer), 7);
    EXPECT_STREQ(buffer, "Display");

    // An empty value ends the table at that format.
    resources[7] = {27, ""};
    // Id 27 is the value of format 3, as 21 + 2 * 3 = 27. Formats 0 to 2 remain and the later
    // pairs are not reached, although they are complete.
    EXPECT_EQ(load_format_table(table, resources.data(), resources.size(), 0), 3);
    free_format_table(table);
    EXPECT_EQ(table.count, 0);
}

TEST(FormatTable, TextsAreCutTo79Characters) {
    const std::string long_name(120, 'n');
    // Id 60 answers query type 9, which has a shorter limit: of these 12 letters only the first 9
    // are returned.
    const StringResource resources[] = {{20, long_name.c_str()}, {21, "7"}, {60, "ABCDEFGHIJKL"}};
    FormatTable table;
    ASSERT_EQ(load_format_table(table, resources, 3, 0), 1);
    EXPECT_EQ(table.formats[0].name.size(), 79u);
    DataSegment fresh;
    DsScope scope(fresh);
    char buffer[100];
    EXPECT_EQ(query_info(resources, 3, 9, 0, buffer), 9);
    EXPECT_STREQ(buffer, "ABCDEFGHI");
}

TEST(ShellStrings, CopyCompareAndLength) {
    char buffer[16];
    shell_copy_string("abc", buffer);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(shell_strings_differ("abc", "abc"), 0);
    EXPECT_EQ(shell_strings_differ("abc", "ABC"), 1);
    // A common prefix is not enough for equality; the terminator has to match as well.
    EXPECT_EQ(shell_strings_differ("abc", "abcd"), 1);
    EXPECT_EQ(shell_string_length("abc"), 3u);
    EXPECT_EQ(shell_string_length(""), 0u);
}

} // namespace

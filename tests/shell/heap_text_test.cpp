// The tracked heap and the ASCII text helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "runtime/runtime.h"
#include "shell/data_segment.h"

namespace {

// Collects the blocks from head to tail through the next links, so a test can check both the count
// and the order.
std::vector<const TrackedBlock*> forward_list(const HeapState& heap) {
    std::vector<const TrackedBlock*> blocks;
    for (const TrackedBlock* b = heap.head; b; b = b->next) {
        blocks.push_back(b);
    }
    return blocks;
}

// Walks from the tail through the previous links and inserts each block at the front. The result
// is in head-to-tail order too, so it compares directly with forward_list.
std::vector<const TrackedBlock*> backward_list(const HeapState& heap) {
    std::vector<const TrackedBlock*> blocks;
    for (const TrackedBlock* b = heap.tail; b; b = b->previous) {
        blocks.insert(blocks.begin(), b);
    }
    return blocks;
}

TEST(TrackedHeap, UnlinksBlocksFromAnyPositionAndKeepsBothDirectionsConsistent) {
    DataSegment fresh;
    // mem_alloc and mem_free work on the segment that ds() returns. The scope makes that segment
    // fresh, which is why its heap can be inspected below.
    DsScope scope(fresh);
    void* first = mem_alloc(10);
    void* second = mem_alloc(20);
    void* third = mem_alloc(30);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(forward_list(fresh.heap).size(), 3u);

    // The middle block goes first, so both neighbours have to be joined to each other. The head
    // goes next, and the last block must then clear both ends.
    mem_free(second);
    auto blocks = forward_list(fresh.heap);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks, backward_list(fresh.heap));

    mem_free(first);
    ASSERT_EQ(forward_list(fresh.heap).size(), 1u);
    EXPECT_EQ(fresh.heap.head, fresh.heap.tail);
    EXPECT_EQ(fresh.heap.head->previous, nullptr);
    EXPECT_EQ(fresh.heap.head->next, nullptr);

    mem_free(third);
    EXPECT_EQ(fresh.heap.head, nullptr);
    EXPECT_EQ(fresh.heap.tail, nullptr);
}

TEST(TrackedHeap, DataIsAlignedAndUsableForTheWholeSize) {
    DataSegment fresh;
    DsScope scope(fresh);
    // Size 0 must still give a usable address, and 17 is no multiple of the alignment. The memset
    // touches each requested byte, so a block that is too short would be overrun here.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{4096}}) {
        auto* data = static_cast<unsigned char*>(mem_alloc(size));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % alignof(std::max_align_t), 0u);
        std::memset(data, 0xAB, size);
    }
    mem_free_all();
}

TEST(TrackedHeap, IgnoresAddressesItDidNotHandOut) {
    DataSegment fresh;
    DsScope scope(fresh);
    auto* block = static_cast<unsigned char*>(mem_alloc(64));
    ASSERT_NE(block, nullptr);
    // Data that looks like a block header just in front of an interior address.
    std::memcpy(block + 8, "mi\0\0\0\0\0\0", 8);
    int on_stack = 0;
    void* foreign = std::malloc(32);
    // block + 16 has the copied bytes directly in front of it, and block + 17 is misaligned as
    // well. Neither may be taken for a block, however the memory before it looks.
    mem_free(block + 17);
    mem_free(block + 16);
    mem_free(&on_stack);
    mem_free(foreign);
    mem_free(nullptr);
    EXPECT_EQ(forward_list(fresh.heap).size(), 1u);
    // The foreign memory must still belong to malloc here. Had mem_free released it, this call
    // would be a double free.
    std::free(foreign);
    mem_free(block);
    mem_free(block); // a second free of the same block changes nothing
    EXPECT_EQ(fresh.heap.head, nullptr);
}

TEST(TrackedHeap, FreeAllEmptiesTheListAndANewBlockStartsAFreshOne) {
    DataSegment fresh;
    DsScope scope(fresh);
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(mem_alloc(100), nullptr);
    }
    mem_free_all();
    EXPECT_EQ(fresh.heap.head, nullptr);
    void* next = mem_alloc(8);
    ASSERT_NE(next, nullptr);
    // One block at both ends shows that the new block was not linked to any of the five released
    // ones.
    EXPECT_EQ(fresh.heap.head, fresh.heap.tail);
    mem_free(next);
}

TEST(TrackedHeap, AnImpossibleSizeFailsWithoutLinkingAnything) {
    DataSegment fresh;
    DsScope scope(fresh);
    // Adding any bookkeeping to the largest size wraps around to a small number. The second size
    // leaves room for just 8 more bytes before the same happens.
    EXPECT_EQ(mem_alloc(std::numeric_limits<std::size_t>::max()), nullptr);
    EXPECT_EQ(mem_alloc(std::numeric_limits<std::size_t>::max() - 8), nullptr);
    EXPECT_EQ(fresh.heap.head, nullptr);
}

TEST(TrackedHeap, ACopiedDataSegmentOwnsNoneOfTheSourceBlocks) {
    DataSegment source;
    {
        DsScope scope(source);
        ASSERT_NE(mem_alloc(16), nullptr);
    }
    // Only one segment may own a block. If the copy took over the list, both destructors would
    // release the same memory.
    DataSegment copy(source);
    EXPECT_EQ(copy.heap.head, nullptr);
    EXPECT_TRUE(copy.heap.live.empty());
    source = copy; // assignment gives back the target's blocks
    EXPECT_EQ(source.heap.head, nullptr);
    {
        DsScope scope(source);
        ASSERT_NE(mem_alloc(16), nullptr);
    }
    // source is destroyed with a live block: the sanitizer run reports a leak if it stays.
}

// '@' and '{' lie directly before 'A' and directly after 'z', so they catch a range that is one
// too wide. 0xE4 and 0xFF must come back unchanged.
TEST(TextHelpers, FoldOnlyAsciiLetters) {
    EXPECT_EQ(to_upper_ascii('a'), 'A');
    EXPECT_EQ(to_upper_ascii('z'), 'Z');
    EXPECT_EQ(to_upper_ascii('A'), 'A');
    EXPECT_EQ(to_upper_ascii('@'), '@');
    EXPECT_EQ(to_upper_ascii('{'), '{');
    EXPECT_EQ(to_upper_ascii(0xE4), 0xE4);
    EXPECT_EQ(to_upper_ascii(0xFF), 0xFF);
}

TEST(TextHelpers, PrefixAndSearchCases) {
    struct Case {
        const char* text;
        const char* pattern;
        int starts;   // starts_with_nocase
        int position; // find_text_nocase, -1 for null
    };
    // In "/XY=SubDisp=0000ABCD" the match begins after four characters, hence 4. In "aaab" the
    // search for "AAB" fails at 0 on the third letter and must restart at 1. An empty pattern is a
    // prefix of any text here, yet it is not found in an empty text.
    const Case cases[] = {
        {"subdisp=0", "SUBDISP", 1, 0},
        {"/XY=SubDisp=0000ABCD", "subdisp", 0, 4},
        {"ab", "abc", 0, -1},
        {"abc", "", 1, 0},
        {"", "", 1, -1},
        {"", "a", 0, -1},
        {"Times-Roman", "times", 1, 0},
        {"\xE4x", "\xC4X", 0, -1}, // bytes from 0x80 are not letters
        {"aaab", "AAB", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        EXPECT_EQ(starts_with_nocase(c.text, c.pattern), c.starts);
        const char* found = find_text_nocase(c.text, c.pattern);
        EXPECT_EQ(found ? found - c.text : -1, c.position);
    }
}

} // namespace

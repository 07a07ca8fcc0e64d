// Module state of the tracked heap.
#pragma once

#include <cstddef>
#include <unordered_set>

// The header in front of every tracked block's data. Padded to the strictest fundamental
// alignment so that the data behind it is aligned for any type.
struct alignas(alignof(std::max_align_t)) TrackedBlock {
    TrackedBlock* previous = nullptr; // the next older live block, or null
    TrackedBlock* next = nullptr;     // the next newer live block, or null
    unsigned char signature[2] = {'m', 'i'};
    unsigned char filler[6] = {};
};

// All live blocks of a conversion, oldest to newest. The set holds the data addresses of
// the live blocks, so that mem_free recognises its own blocks without reading memory in
// front of a foreign address and ignores a second free of the same block.
//
// The blocks belong to this instance: a copy starts empty, an assignment frees the
// target's blocks, and destruction frees whatever is still live.
struct HeapState {
    TrackedBlock* head = nullptr;
    TrackedBlock* tail = nullptr;
    std::unordered_set<const void*> live;
    // Failure injection for tests of the allocation-failure paths: when not 0, the
    // allocation that brings it down to 0 fails.
    std::size_t fail_countdown = 0;

    HeapState() = default;
    HeapState(const HeapState&) : HeapState() {}
    HeapState(HeapState&& other) noexcept;
    HeapState& operator=(const HeapState& other);
    HeapState& operator=(HeapState&& other) noexcept;
    ~HeapState();

    void release_all() noexcept;
};

HeapState& heap_state();

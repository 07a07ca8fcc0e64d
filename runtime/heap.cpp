// The tracked heap: every block of a conversion on one list, so that an early end can give
// all of them back at once.
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#include "runtime/heap_state.h"
#include "runtime/runtime.h"
#include "shell/shell.h"

namespace {

unsigned char* data_of(TrackedBlock* block) {
    return reinterpret_cast<unsigned char*>(block) + sizeof(TrackedBlock);
}

// Valid only for an address that data_of produced; mem_free checks the live set before coming
// here.
TrackedBlock* block_of(void* data) {
    return reinterpret_cast<TrackedBlock*>(static_cast<unsigned char*>(data) -
                                           sizeof(TrackedBlock));
}

// The plain allocator under the tracked heap: the hosting model's, or the C library's.
void* shell_alloc(std::size_t size) {
    // Allocation and release fall back to the C library separately, so a hosting model that
    // supplies one of the pair must supply both.
    const HostingModel* model = kBuildProfile.hosting;
    return model && model->plain_alloc ? model->plain_alloc(size) : std::malloc(size);
}

void shell_free(void* address) {
    const HostingModel* model = kBuildProfile.hosting;
    if (model && model->plain_free) {
        model->plain_free(address);
    } else {
        std::free(address);
    }
}

} // namespace

HeapState::HeapState(HeapState&& other) noexcept
    : head(std::exchange(other.head, nullptr)), tail(std::exchange(other.tail, nullptr)),
      live(std::move(other.live)), fail_countdown(other.fail_countdown) {
    // A moved-from set has unspecified contents, and a leftover address would let the source free
    // a block it no longer owns.
    other.live.clear();
}

// Copies nothing from the source: the target ends up empty with failure injection off, while
// self-assignment keeps its blocks.
HeapState& HeapState::operator=(const HeapState& other) {
    if (this != &other) {
        release_all();
        fail_countdown = 0;
    }
    return *this;
}

HeapState& HeapState::operator=(HeapState&& other) noexcept {
    if (this != &other) {
        release_all();
        head = std::exchange(other.head, nullptr);
        tail = std::exchange(other.tail, nullptr);
        live = std::move(other.live);
        other.live.clear();
        fail_countdown = other.fail_countdown;
    }
    return *this;
}

HeapState::~HeapState() {
    release_all();
}

void HeapState::release_all() noexcept {
    TrackedBlock* block = head;
    while (block) {
        // The link lies inside the block, so it is read before the block is freed.
        TrackedBlock* next = block->next;
        block->~TrackedBlock();
        shell_free(block);
        block = next;
    }
    head = nullptr;
    tail = nullptr;
    live.clear();
}

void* mem_alloc(std::size_t size) {
    HeapState& heap = heap_state();
    // A countdown of 3 lets two calls through and fails the third; it then stays at 0 and injects
    // no more failures.
    if (heap.fail_countdown != 0 && --heap.fail_countdown == 0) {
        return nullptr;
    }
    // Without this test, adding the header could wrap round and yield a block far too small.
    if (size > std::numeric_limits<std::size_t>::max() - sizeof(TrackedBlock)) {
        return nullptr;
    }
    void* raw = shell_alloc(sizeof(TrackedBlock) + size);
    if (!raw) {
        return nullptr;
    }
    auto* block = ::new (raw) TrackedBlock;
    unsigned char* data = data_of(block);
    try {
        // Registered before it is linked, so a failure here has no list entry to undo.
        heap.live.insert(data);
    } catch (const std::bad_alloc&) {
        block->~TrackedBlock();
        shell_free(raw);
        return nullptr;
    }
    block->previous = heap.tail;
    if (heap.tail) {
        heap.tail->next = block;
    } else {
        heap.head = block;
    }
    heap.tail = block;
    return data;
}

void mem_free(void* address) {
    HeapState& heap = heap_state();
    // Erasing is also the ownership test: null, foreign and already freed addresses return before
    // any header is read.
    if (!address || heap.live.erase(address) == 0) {
        return;
    }
    TrackedBlock* block = block_of(address);
    // A missing neighbour means the block was at that end of the list, so head or tail moves
    // instead.
    if (block->previous) {
        block->previous->next = block->next;
    } else {
        heap.head = block->next;
    }
    if (block->next) {
        block->next->previous = block->previous;
    } else {
        heap.tail = block->previous;
    }
    block->~TrackedBlock();
    shell_free(block);
}

void mem_free_all() {
    // Every pointer from mem_alloc is dangling after this, including those still kept in other
    // module state.
    heap_state().release_all();
}

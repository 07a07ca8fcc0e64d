/*
 * Routes the replaced forms of operator new through one allocator that first asks whether this
 * request must fail, then takes memory from malloc or aligned_alloc. The test sets the failure
 * point with arm, runs its code, then calls disarm and failed. The atomics carry that state
 * between the test and the operators.
 */
#include "tests/alloc_failure/failing_new.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<long> g_count{0};
std::atomic<long> g_fail_at{0};
std::atomic<bool> g_persistent{false};
std::atomic<bool> g_failed{false};

bool refuse() {
    if (!g_armed.load(std::memory_order_relaxed)) {
        return false;
    }
    // fetch_add gives each request its own number even across threads, so just one can equal
    // fail_at. With fail_at 3, request 3 fails; if persistent, 4, 5 and later fail too.
    const long n = g_count.fetch_add(1) + 1;
    const long fail_at = g_fail_at.load();
    if (fail_at != 0 && (n == fail_at || (n > fail_at && g_persistent.load()))) {
        g_failed.store(true);
        return true;
    }
    return false;
}

void* allocate(std::size_t size, std::size_t alignment) {
    if (refuse()) {
        return nullptr;
    }
    // malloc(0) may return null, which the callers would take for a failure.
    if (size == 0) {
        size = 1;
    }
    // The forms without an alignment pass 0 and end here, which keeps the division below from
    // seeing zero.
    if (alignment <= alignof(std::max_align_t)) {
        return std::malloc(size);
    }
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
    size = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, size);
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
    void* block = allocate(size, alignment);
    if (block == nullptr) {
        // Real exhaustion throws as well, but only a refusal sets g_failed.
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

namespace failing_new {

void arm(long fail_at, bool persistent) {
    g_count.store(0);
    g_fail_at.store(fail_at);
    g_persistent.store(persistent);
    g_failed.store(false);
    g_armed.store(true);
}

// Leaves g_failed alone, so failed() still answers until the next arm.
long disarm() {
    g_armed.store(false);
    return g_count.load();
}

bool failed() {
    return g_failed.load();
}

} // namespace failing_new

void* operator new(std::size_t size) {
    return allocate_or_throw(size, 0);
}
void* operator new[](std::size_t size) {
    return allocate_or_throw(size, 0);
}
// Returns null rather than throwing, since an exception leaving a noexcept function would
// terminate the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}

// free accepts null and blocks from both malloc and aligned_alloc, so size and alignment can be
// ignored in the delete forms.
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(block);
}

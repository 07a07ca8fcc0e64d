// The global memory and segment services of the 16-bit platform, as a process-wide handle
// table behind one mutex.
#include "platform/sys16/sys16.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#define SYS16_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The block table has one element more than this, so a handle is its own index and slot 0 stays
// empty; 0 is what a failed allocation returns.
constexpr std::uint32_t kHandleCount = 8191; // handles 1 to 8191
constexpr std::size_t kBlockAlignment = 16;

// One slot of the table. It is free exactly when used is false, and freeing assigns a default
// GlobalBlock, so the pointer, size, lock count and flags of the old block never reach the next
// owner.
struct GlobalBlock {
    void* memory = nullptr;
    std::uint32_t size = 0;
    std::uint32_t locks = 0;
    std::uint16_t flags = 0;
    bool used = false;
};

// The system's state: the handle table, the flags word and the fault hook.
struct System {
    std::mutex mutex;
    GlobalBlock blocks[kHandleCount + 1];
    // Where the next search starts, kept within 1 to kHandleCount.
    std::uint32_t next = 1;
    std::uint32_t live = 0;
    std::uint32_t win_flags = 0;
    // -1 means no limit, 0 refuses every allocation, and a positive value counts down to 0.
    std::int32_t allocations_left = -1;
};
System g_system;

// The emulated data-segment register of each thread; static TLS, as the libraries' own.
__attribute__((tls_model("initial-exec"))) thread_local std::uint16_t t_current_ds = 0;

// The caller must hold the mutex. A 16-bit handle can be as large as 65535, so the range is
// checked before the table is indexed.
GlobalBlock* find(std::uint16_t handle) {
    if (handle == 0 || handle > kHandleCount || !g_system.blocks[handle].used) {
        return nullptr;
    }
    return &g_system.blocks[handle];
}

} // namespace

SYS16_EXPORT uint16_t sys16_global_alloc(uint16_t flags, uint32_t size) {
    std::lock_guard<std::mutex> lock(g_system.mutex);
    // Refusing a full table here also guarantees that the search below ends, since at least one
    // slot is free.
    if (g_system.allocations_left == 0 || g_system.live == kHandleCount) {
        return 0;
    }
    std::uint32_t handle = g_system.next;
    while (g_system.blocks[handle].used) {
        handle = handle == kHandleCount ? 1 : handle + 1;
    }
    // A block of 0 bytes still has an address of its own.
    std::size_t bytes =
        (static_cast<std::size_t>(size) + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    // aligned_alloc wants a multiple of the alignment: 17 bytes become (17 + 15) / 16 * 16 = 32,
    // and 0 bytes become 16.
    void* memory = std::aligned_alloc(kBlockAlignment, bytes ? bytes : kBlockAlignment);
    if (!memory) {
        return 0;
    }
    std::memset(memory, 0, bytes ? bytes : kBlockAlignment);
    // The size kept is the one asked for, not the rounded one, so sys16_global_size answers 17 for
    // a 17-byte block.
    g_system.blocks[handle] = {memory, size, 0, flags, true};
    g_system.next = handle == kHandleCount ? 1 : handle + 1;
    ++g_system.live;
    // Failures have returned by now, so only successes use up the limit, and -1 is left as it is.
    if (g_system.allocations_left > 0) {
        --g_system.allocations_left;
    }
    return static_cast<std::uint16_t>(handle);
}

SYS16_EXPORT void* sys16_global_lock(uint16_t handle) {
    std::lock_guard<std::mutex> lock(g_system.mutex);
    GlobalBlock* block = find(handle);
    if (!block) {
        return nullptr;
    }
    ++block->locks;
    return block->memory;
}

SYS16_EXPORT int32_t sys16_global_unlock(uint16_t handle) {
    std::lock_guard<std::mutex> lock(g_system.mutex);
    GlobalBlock* block = find(handle);
    if (!block) {
        return 0;
    }
    // An unlock without a matching lock leaves the count at 0 instead of wrapping round.
    if (block->locks > 0) {
        --block->locks;
    }
    return block->locks > 0 ? 1 : 0;
}

SYS16_EXPORT uint16_t sys16_global_free(uint16_t handle) {
    std::lock_guard<std::mutex> lock(g_system.mutex);
    GlobalBlock* block = find(handle);
    if (!block) {
        return handle;
    }
    // The lock count is not consulted: addresses obtained from sys16_global_lock are invalid from
    // here on.
    std::free(block->memory);
    *block = GlobalBlock{};
    --g_system.live;
    return 0;
}

SYS16_EXPORT uint32_t sys16_global_size(uint16_t handle) {
    std::lock_guard<std::mutex> lock(g_system.mutex);
    GlobalBlock* block = find(handle);
    return block ? block->size : 0;
}

SYS16_EXPORT uint32_t sys16_get_win_flags(void) {
    std::lock_guard<std::mutex> lock(g_system.mutex);
    return g_system.win_flags;
}

SYS16_EXPORT void sys16_set_win_flags(uint32_t flags) {
    std::lock_guard<std::mutex> lock(g_system.mutex);
    g_system.win_flags = flags;
}

SYS16_EXPORT uint16_t sys16_load_ds(uint16_t selector) {
    // The word belongs to the calling thread, so no mutex is taken.
    std::uint16_t previous = t_current_ds;
    t_current_ds = selector;
    return previous;
}

SYS16_EXPORT uint16_t sys16_current_ds(void) {
    return t_current_ds;
}

SYS16_EXPORT uint32_t sys16_live_handles(void) {
    std::lock_guard<std::mutex> lock(g_system.mutex);
    return g_system.live;
}

SYS16_EXPORT void sys16_limit_allocations(int32_t n) {
    std::lock_guard<std::mutex> lock(g_system.mutex);
    g_system.allocations_left = n < 0 ? -1 : n;
}

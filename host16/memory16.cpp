// The 16-bit allocators: plain blocks under the tracked heap (global blocks in
// single-instance mode), shared blocks handed to a Filter API host, the enlarged virtual
// stream sizes, and the directory search behind file_size and file_exists.
//
// A plain or shared block keeps its global handle in the two bytes just before the address
// handed out, inside a 16-byte prefix so that every block stays aligned for any type.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host16/host16.h"
#include "platform/platform.h"
#include "platform/sys16/sys16.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"

namespace {

constexpr std::uint16_t kMovableFlags = 0x0002;

unsigned char* prefix_of(void* address) {
    return static_cast<unsigned char*>(address) - kBlockPrefix;
}

// A locked global block of size bytes plus the prefix; null when there is none.
unsigned char* locked_global_block(std::size_t size, std::uint16_t flags, bool host_allocator,
                                   std::uint16_t* handle) {
    if (size > std::numeric_limits<std::uint32_t>::max() - kBlockPrefix) {
        return nullptr;
    }
    const auto total = static_cast<std::uint32_t>(size + kBlockPrefix);
    Krv16HostAllocFn allocator = nullptr;
    if (host_allocator) {
        DsScope scope(library_data_segment());
        allocator = host16_state().allocator;
    }
    *handle = allocator ? allocator(flags, total) : sys16_global_alloc(flags, total);
    if (*handle == 0) {
        return nullptr;
    }
    void* memory = sys16_global_size(*handle) >= total ? sys16_global_lock(*handle) : nullptr;
    if (!memory) {
        sys16_global_free(*handle);
        return nullptr;
    }
    return static_cast<unsigned char*>(memory);
}

} // namespace

void* global_or_heap_alloc(std::size_t size) {
    if (size > std::numeric_limits<std::size_t>::max() - kBlockPrefix) {
        return nullptr;
    }
    if (single_instance_mode()) {
        std::uint16_t handle = 0;
        unsigned char* block = locked_global_block(size, kMovableFlags, false, &handle);
        if (!block) {
            return nullptr;
        }
        block[kBlockPrefix - 2] = static_cast<unsigned char>(handle >> 8);
        block[kBlockPrefix - 1] = static_cast<unsigned char>(handle & 0xFF);
        return block + kBlockPrefix;
    }
    // Handle 0 marks a block of the heap, so a free needs no knowledge of the mode.
    auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockPrefix));
    if (!block) {
        return nullptr;
    }
    block[kBlockPrefix - 2] = 0;
    block[kBlockPrefix - 1] = 0;
    return block + kBlockPrefix;
}

void global_or_heap_free(void* address) {
    if (!address) {
        return;
    }
    unsigned char* block = prefix_of(address);
    const auto handle =
        static_cast<std::uint16_t>(block[kBlockPrefix - 2] << 8 | block[kBlockPrefix - 1]);
    if (handle == 0) {
        std::free(block);
        return;
    }
    sys16_global_unlock(handle);
    sys16_global_free(handle);
}

void* alloc_shared_block(std::size_t size) {
    std::uint16_t handle = 0;
    unsigned char* block = locked_global_block(size, kSharedFlags, true, &handle);
    if (!block) {
        return nullptr;
    }
    block[kBlockPrefix - 2] = static_cast<unsigned char>(handle & 0xFF);
    block[kBlockPrefix - 1] = static_cast<unsigned char>(handle >> 8);
    return block + kBlockPrefix;
}

void free_shared_block(void* address) {
    if (!address) {
        return;
    }
    unsigned char* block = prefix_of(address);
    const auto handle =
        static_cast<std::uint16_t>(block[kBlockPrefix - 2] | block[kBlockPrefix - 1] << 8);
    // Only a block this library handed out: its handle must lead back to it.
    void* memory = sys16_global_lock(handle);
    if (!memory) {
        return;
    }
    sys16_global_unlock(handle);
    if (memory != block) {
        return;
    }
    sys16_global_unlock(handle);
    sys16_global_free(handle);
}

char* copy_to_shared_block(const char* text) {
    const std::size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(alloc_shared_block(length + 1));
    if (copy) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

std::int32_t vstream_alloc_scaled_size(std::int32_t size) {
    if (size <= 0) {
        return -1;
    }
    if (size < 3000) {
        return size * 5;
    }
    if (size < 6000) {
        return size * 3;
    }
    if (size < 15000) {
        return size * 2;
    }
    return size;
}

bool find_file_in_directory(const char* name, std::uint32_t* size) {
    // The search works on its own tracked copy of the name; on this platform file names
    // need no conversion of their character set, so the copy is the name as it stands.
    const std::size_t length = std::strlen(name);
    auto* copy = static_cast<char*>(mem_alloc(length + 1));
    if (!copy) {
        return false;
    }
    std::memcpy(copy, name, length + 1);
    std::uint64_t bytes = 0;
    const bool found = platform_regular_file_size(copy, &bytes);
    mem_free(copy);
    if (found) {
        *size = static_cast<std::uint32_t>(bytes);
    }
    return found;
}

extern const HostingModel kHostingModel16 = {
    vstream_alloc_scaled_size,
    global_or_heap_alloc,
    global_or_heap_free,
    find_file_in_directory,
    true,
};

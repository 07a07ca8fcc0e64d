// The 16-bit host binding: every conversion in a copy of the library's DataSegment, the
// registry of live conversions, the Filter API with its virtual file table, and the 16-bit
// allocators.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host16/krv16.h"
#include "shell/shell.h"

struct DataSegment;

constexpr int kRegistrySize = 49;
constexpr int kFilterFiles = 100;
constexpr std::uint16_t kCopyFlags = 0x2002;   // movable, shareable
constexpr std::uint16_t kSharedFlags = 0x2000; // shareable
constexpr std::uint32_t kSingleInstanceFlag = 0x80000000u;
// The bytes in front of a plain or shared block; its handle sits in the last two.
constexpr std::size_t kBlockPrefix = 16;

// The hosting model the 16-bit libraries' build profiles name.
extern const HostingModel kHostingModel16;

// The runner (runner.cpp). Each export starts on the library's own instance.
bool single_instance_mode();
// A fresh copy of the library's instance in a global block of its own; null when there is
// no memory. The copy knows its handle (host16_state().copy_handle).
DataSegment* clone_data_segment();
// The end of a conversion on any path: its runtime, files and heap, then the copy itself
// (on the library's own instance in single-instance mode, only the first three).
void release_conversion(DataSegment& instance);
// 0, or -1 when the registry is full.
int register_conversion(std::uint16_t handle, DataSegment* instance, bool push);
int is_live_conversion(std::uint16_t handle);
void unregister_conversion(std::uint16_t handle);

int coroutine_convert_entry(const char* input, const char* output, const char* format,
                            const char* const* options, KrvFn progress, IfsTable ifs,
                            std::uint16_t host_ds, Krv16HostAllocFn allocator, void* context);
std::uint16_t coroutine_start_converter(void* context, const char* input, const char* output,
                                        const char* format, const char* const* options,
                                        IfsTable ifs);
int coroutine_put_block(void* context, const void* block, std::uint16_t length,
                        std::uint16_t handle);
int coroutine_stop_converter(void* context, std::uint16_t handle);
// The progress report of a one-shot conversion: the host's callback, with its data-segment
// word loaded; -1 cancels.
std::int32_t bridge_progress_to_host(std::int32_t percent);
// Runs body on a fresh, unregistered copy of the library's instance and releases it: the
// body's result, or no_memory when no copy can be made.
std::int32_t run_on_fresh_copy(std::int32_t (*body)(void*), void* argument, std::int32_t no_memory);

// Runs body on the library's own instance, which no other thread touches meanwhile.
std::int32_t on_library_instance(std::int32_t (*body)(void*), void* argument);

// The Filter API (filter_api.cpp).
// Sends every file and progress report of the current instance to the host: false when the
// virtual file table cannot be had.
bool enter_filter_mode(const FilterHostRecord& host, const char* output);
void filter_get_descriptor(FilterDescriptor* descriptor);
void filter_cleanup(FilterDescriptor* descriptor);
std::int32_t filter_run(const FilterHostRecord* host, const char* output, const char* format);

// The information query with type 5 on a global handle.
std::int32_t query_info16(std::uint16_t type, std::uint16_t value, void* buffer);

// The 16-bit allocators and the directory search (memory16.cpp).
void* global_or_heap_alloc(std::size_t size);
void global_or_heap_free(void* address);
void* alloc_shared_block(std::size_t size);
void free_shared_block(void* address);
// A shared copy of the text; null when there is no memory.
char* copy_to_shared_block(const char* text);
std::int32_t vstream_alloc_scaled_size(std::int32_t size);
bool find_file_in_directory(const char* name, std::uint32_t* size);

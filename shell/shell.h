// The filter shell: conversion entry, error return, exits and the file layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/krv.h"

// Marks a function as an export of the filter library (the version script lists them).
#define KRV_EXPORT extern "C" __attribute__((visibility("default")))

// The single error return: thrown by the exits, caught only by convert_entry, the push
// worker and the 16-bit runner. Deliberately not a std::exception, so that no ordinary
// handler swallows it.
struct ConversionExit {
    int code;
};

// A filter main: written like a program's main, fed the ArgumentVector.
using FilterMain = int (*)(int argc, char** argv);

struct StringResource {
    int id;
    const char* text;
};

// A deliverable's string resources: format i has its name in 20 + 2i and its value in
// 21 + 2i; 60 + i is its default extension, 98 the filter's flags, 99 the display name.
// Each deliverable's table lives with its filter (QPX612T's in pdfgraphics/, the
// document filters' in postscript/ and pdfdocument/), so a library carries only its own.

// A table of files that a host provides in place of the system's. Its handles are the
// table's own indices (0 is a file); the file layer keeps them behind handles of its own.
struct FileBackend {
    int (*open)(const char* name, int mode);
    int (*read)(int index, void* buffer, std::int32_t count);
    int (*write)(int index, const void* buffer, std::int32_t count);
    int (*close)(int index);
    std::int64_t (*seek)(int index, std::int64_t offset, int origin);
    int (*remove)(const char* name);
    std::uint32_t (*size)(const char* name);
    int (*exists)(const char* name);
};

// What a hosting model puts under the shared code; a null member keeps the shared form.
struct HostingModel {
    // The data size a virtual stream asked for `requested` bytes gets; -1 refuses it.
    std::int32_t (*virtual_stream_size)(std::int32_t requested);
    // The plain allocator under the tracked heap; blocks come back 16-byte aligned.
    void* (*plain_alloc)(std::size_t size);
    void (*plain_free)(void* address);
    // The directory search behind file_size and file_exists on system files.
    bool (*find_file)(const char* name, std::uint32_t* size);
    // The host callbacks of a push conversion run on the host's thread, not the worker's.
    bool host_calls_on_host_thread;
};

// What differs between the deliverables; each library (and each test program) defines
// exactly one kBuildProfile.
struct BuildProfile {
    const char* library_name; // "QPX612T"
    FilterMain filter_main;
    int named_file_entries;          // FileRegistry named entries: 40, or 100 (PostScript)
    int max_virtual_streams;         // 500, or 600 (PostScript)
    const StringResource* resources; // the library's string resources (format table)
    std::size_t resource_count;
    const HostingModel* hosting = nullptr; // null: the 32-bit model
    const char* copyright = nullptr;       // the converter's copyright line
};
extern const BuildProfile kBuildProfile;

// Exits. exit_conversion never returns; abort_with_error returns for 5 and 12 only.
[[noreturn]] void exit_conversion(int code);
void abort_with_error(int code);

int convert_entry(const char* input, const char* output, const char* format,
                  const char* const* options, KrvFn progress, IfsTable ifs, const void* spare,
                  KrvHostAllocFn allocator, void* context);
// The conversion itself, once this library has claimed it: build_filter_arguments, the
// filter main under the error return, finish_conversion; the code for the host.
int run_conversion(const char* input, const char* output, const char* format,
                   const char* const* options, KrvFn progress, IfsTable ifs,
                   KrvHostAllocFn allocator, void* context) noexcept;
int claim_filter_instance();
// 0; 1 for a null output name; 8 when an option cannot be copied. The filter main must
// not run unless it gave 0.
int build_filter_arguments(const char* input, const char* output, const char* format,
                           const char* const* options, KrvFn progress, IfsTable ifs,
                           KrvHostAllocFn allocator, void* context);
// Runs the filter main on the ArgumentVector under the error return: the code of the main
// or of the exit that ended it, with 99 reported as 0; memory that runs out ends the
// conversion with 8 through the filter's error exit. Used by convert_entry and the push
// worker; any other exception passes on to the caller, which maps it with
// code_of_current_exception.
int run_filter_main();
// The end of every conversion: virtual streams, then files, then the tracked heap.
void finish_conversion();
// What a hosting model sets under a conversion of the current instance: the bridge that
// takes every progress report (null: the host's callback as given), and the host's table
// of files (null: the system's).
void set_progress_bridge(std::int32_t (*bridge)(std::int32_t percent));
void set_file_backend(const FileBackend* backend);
// The current conversion's progress callback and HostContext, as the host gave them.
KrvFn host_progress_callback();
void* host_context();
void release_runtime();
// The code an export reports for the exception being handled (inside a catch block):
// 8 for std::bad_alloc, the code of a ConversionExit, 2 for anything else.
int code_of_current_exception() noexcept;

// Format table: views of the library's string resources, valid as long as the library.
constexpr int kMaxFormats = 20;
struct FormatEntry {
    std::string_view name;
    std::string_view value;
};
struct FormatTable {
    FormatEntry formats[kMaxFormats];
    int count = 0;
};
int load_format_table(FormatTable& table);
int load_format_table(FormatTable& table, const StringResource* resources, std::size_t count,
                      int language_variant);
void free_format_table(FormatTable& table);
// A string resource (at most 79 characters); false when missing.
bool load_string_resource(const StringResource* resources, std::size_t count, int id,
                          std::string_view& text);

// The information query over a resource table (KRVGetInfo answers from the library's).
std::intptr_t query_info(const StringResource* resources, std::size_t count, std::int32_t type,
                         std::intptr_t value, void* buffer);

// The shell's string helpers.
void shell_copy_string(const char* source, char* destination);
int shell_strings_differ(const char* a, const char* b);
std::size_t shell_string_length(const char* text);

// File layer. Handles: -1 none; 999 the pushed virtual intermediate file.
constexpr int kVirtualFileHandle = 999;
// file_create_exclusive: the name exists already.
constexpr int kFileExists = -2;
int file_open(const char* name, int mode, int purpose);
int file_open_raw(const char* name, int mode);
int file_open_ifs(const char* name, int mode, int purpose);
// Creates a new, empty temporary work file (registered as such) without following a
// symbolic link: a handle, -1, or kFileExists.
int file_create_exclusive(const char* name);
int file_read(int handle, void* buffer, std::int32_t count);
// The count when every byte was written; 0 when nothing could be written; -1 on an error,
// including a write that stopped short.
int file_write(int handle, const void* buffer, std::int32_t count);
int file_close(int handle);
std::int64_t file_seek(int handle, std::int64_t offset, int origin);
int file_delete(const char* name);
std::uint32_t file_size(const char* name);
int file_exists(const char* name);
void get_time_stamp_bytes(unsigned char out[8]);
void reset_file_registry();
void remember_temp_name(const char* name, int handle);
void remember_handle(int handle);
void forget_handle(int handle);
void forget_temp_name(const char* name);
void close_all_files();

// Push conversion and helper delegation.
int read_pushed_block(void* buffer, std::int32_t count);
int convert_through_helper(const char* input, const char* output, const char* format,
                           const char* const* options, KrvFn progress, IfsTable ifs, void* context);

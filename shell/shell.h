// The filter shell: conversion entry, error return, exits and the file layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/krv.h"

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

// What differs between the deliverables; each library (and each test program) defines
// exactly one kBuildProfile.
struct BuildProfile {
    const char* library_name; // "QPX612T"
    FilterMain filter_main;
    int named_file_entries;          // FileRegistry named entries: 40, or 100 (PostScript)
    int max_virtual_streams;         // 500, or 600 (PostScript)
    const StringResource* resources; // the library's string resources (format table)
    std::size_t resource_count;
};
extern const BuildProfile kBuildProfile;

// Exits. exit_conversion never returns; abort_with_error returns for 5 and 12 only.
[[noreturn]] void exit_conversion(int code);
void abort_with_error(int code);

int convert_entry(const char* input, const char* output, const char* format,
                  const char* const* options, KrvFn progress, IfsTable ifs, const void* spare,
                  KrvHostAllocFn allocator, void* context);
int claim_filter_instance();
int build_filter_arguments(const char* input, const char* output, const char* format,
                           const char* const* options, KrvFn progress, IfsTable ifs,
                           KrvHostAllocFn allocator, void* context);
void release_runtime();

// File layer. Handles: -1 none; 999 the pushed virtual intermediate file.
constexpr int kVirtualFileHandle = 999;
int file_open(const char* name, int mode, int purpose);
int file_open_raw(const char* name, int mode);
int file_read(int handle, void* buffer, std::int32_t count);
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

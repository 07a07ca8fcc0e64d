// Our thin layer over the operating system: files and the local time. Only the file layer
// and the helper program call it.
#pragma once

#include <cstddef>
#include <cstdint>

// How a file is opened. Every open is close-on-exec. The private forms are for work files:
// mode 0600 and a symbolic link at the name is never followed.
enum class PlatformAccess {
    read,               // an existing file, read only
    create,             // read and write; created, or truncated when it exists
    read_write,         // read and write; created when missing, kept when it exists
    create_private,     // as create, private
    read_write_private, // as read_write, private
    create_exclusive,   // a new private file; fails with kPlatformExists when the name exists
};

constexpr int kPlatformExists = -2;

// A descriptor, -1 on failure, kPlatformExists (create_exclusive only) when the name exists.
int platform_open(const char* name, PlatformAccess access);
// Reads until count bytes arrived or the file ended: the bytes read, -1 on an error before
// any byte arrived.
std::int64_t platform_read(int fd, void* buffer, std::size_t count);
// Writes every byte unless the system refuses: the bytes written. On a shortfall, no_space
// tells whether the device was full.
std::size_t platform_write(int fd, const void* buffer, std::size_t count, bool* no_space);
// origin 0 start, 1 current, 2 end: the new position, -1 on error.
std::int64_t platform_seek(int fd, std::int64_t offset, int origin);
int platform_close(int fd);
// Removes the name; a missing file is not an error. 0, or -1.
int platform_unlink(const char* name);
// Whether the exact name exists (no wildcards), and its size.
bool platform_file_size(const char* name, std::uint64_t* size);
// Whether the exact name is a regular file (a symbolic link is followed), and its size.
bool platform_regular_file_size(const char* name, std::uint64_t* size);

struct PlatformLocalTime {
    int week_day; // 0 Sunday
    int year;     // e.g. 2026
    int month;    // 1 to 12
    int day;      // 1 to 31
    int hour;
    int minute;
    int second;
    int millisecond;
};
void platform_local_time(PlatformLocalTime* out);

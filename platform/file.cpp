// POSIX files.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

// Wraps the POSIX file calls so that failures come back as plain return values, with interrupted
// opens, reads and writes repeated. A descriptor from platform_open goes to the read, write, seek
// and close functions and belongs to the caller until platform_close. The access mode picks the
// open flags and the permission bits, which matter just when the file is created. The functions at
// the end work on names and need no open descriptor.
int platform_open(const char* name, PlatformAccess access) {
    if (!name) {
        return -1;
    }
    int flags = O_CLOEXEC;
    mode_t mode = 0666;
    switch (access) {
    case PlatformAccess::read:
        // Without O_NONBLOCK, opening a FIFO that has no writer would wait for one for
        // ever; the flag is cleared again once the file is open.
        flags |= O_RDONLY | O_NONBLOCK;
        break;
    case PlatformAccess::create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    case PlatformAccess::read_write:
        flags |= O_RDWR | O_CREAT;
        break;
    case PlatformAccess::create_private:
        // O_NOFOLLOW makes the open fail when the last part of the name is a symbolic link. An
        // existing file is emptied but keeps its old permissions, since 0600 applies to a new
        // file.
        flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
        mode = 0600;
        break;
    case PlatformAccess::read_write_private:
        flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
        mode = 0600;
        break;
    case PlatformAccess::create_exclusive:
        flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        mode = 0600;
        break;
    }
    int fd;
    do {
        fd = ::open(name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // The exclusive mode reports a name already in use apart from other failures, so the
        // caller can tell the two cases apart.
        return access == PlatformAccess::create_exclusive && errno == EEXIST ? kPlatformExists : -1;
    }
    if ((flags & O_NONBLOCK) != 0) {
        int now = ::fcntl(fd, F_GETFL);
        if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) < 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// Reads until count bytes have arrived, the input ends or an error occurs. An error after some
// data returns the data: with 100 bytes wanted and 60 read before the failure, the result is 60,
// not -1.
std::int64_t platform_read(int fd, void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return done ? static_cast<std::int64_t>(done) : -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// A result below count means that the write stopped early. The flag no_space tells a full device,
// or a write that took nothing, from other errors.
std::size_t platform_write(int fd, const void* buffer, std::size_t count, bool* no_space) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    *no_space = false;
    while (done < count) {
        ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            *no_space = errno == ENOSPC;
            break;
        }
        if (n == 0) {
            *no_space = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::int64_t platform_seek(int fd, std::int64_t offset, int origin) {
    int whence;
    switch (origin) {
    case 0:
        whence = SEEK_SET;
        break;
    case 1:
        whence = SEEK_CUR;
        break;
    case 2:
        whence = SEEK_END;
        break;
    default:
        return -1;
    }
    off_t position = ::lseek(fd, static_cast<off_t>(offset), whence);
    return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

int platform_close(int fd) {
    // Retrying close after EINTR could close a descriptor another thread just got.
    return ::close(fd) == 0 || errno == EINTR ? 0 : -1;
}

// A file that is already gone counts as removed, so a repeated call succeeds.
int platform_unlink(const char* name) {
    if (!name) {
        return -1;
    }
    return ::unlink(name) == 0 || errno == ENOENT ? 0 : -1;
}

bool platform_file_size(const char* name, std::uint64_t* size) {
    struct stat info;
    if (!name || ::stat(name, &info) != 0) {
        return false;
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

// Follows symbolic links, then refuses directories, FIFOs and devices, which platform_file_size
// accepts. On failure the size is left untouched.
bool platform_regular_file_size(const char* name, std::uint64_t* size) {
    struct stat info;
    if (!name || ::stat(name, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

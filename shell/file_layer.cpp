// The file layer: system files, files the host serves through its IfsTable, and the pushed
// virtual intermediate file, behind one set of handles; and the FileRegistry, which lets
// the end of a conversion close and delete whatever the conversion left.
#include <cstring>
#include <limits>
#include <utility>

#include "platform/platform.h"
#include "runtime/coroutine.h"
#include "shell/data_segment.h"
#include "shell/shell.h"

// ---------------------------------------------------------------------------------------
// FileState ownership

FileState::FileState(const FileState& other)
    : ifs(other.ifs), ifs_set(other.ifs_set), time_source(other.time_source) {}

// Open files change owner: the source is left with empty tables, so its destructor has no
// descriptor to close a second time.
FileState::FileState(FileState&& other) noexcept
    : ifs(other.ifs), ifs_set(other.ifs_set), time_source(other.time_source),
      backend(std::exchange(other.backend, nullptr)),
      host_handles(std::exchange(other.host_handles, {})),
      open_files(std::exchange(other.open_files, {})),
      named_entries(std::exchange(other.named_entries, {})),
      plain_handles(std::exchange(other.plain_handles, {})) {}

// Builds a temporary with the copy constructor, which takes the host table, its flag and the time
// source but no open files, and moves that in. Files open in this object are closed on the way,
// and no descriptor ever has two owners.
FileState& FileState::operator=(const FileState& other) {
    if (this != &other) {
        *this = FileState(other);
    }
    return *this;
}

FileState& FileState::operator=(FileState&& other) noexcept {
    if (this != &other) {
        // Must come before open_files is replaced, or the descriptors held there would leak.
        close_descriptors();
        ifs = other.ifs;
        ifs_set = other.ifs_set;
        time_source = other.time_source;
        backend = std::exchange(other.backend, nullptr);
        host_handles = std::exchange(other.host_handles, {});
        open_files = std::exchange(other.open_files, {});
        named_entries = std::exchange(other.named_entries, {});
        plain_handles = std::exchange(other.plain_handles, {});
    }
    return *this;
}

FileState::~FileState() {
    close_descriptors();
}

// Closes system descriptors only; entries of the host or the backend are dropped without calling
// their close functions. It works on its own table rather than through ds(), because the object
// being destroyed need not belong to the current instance.
void FileState::close_descriptors() noexcept {
    for (OpenFile& file : open_files) {
        if (file.origin == FileOrigin::system) {
            platform_close(file.descriptor);
        }
        file = OpenFile{};
    }
}

namespace {

FileState& files() {
    return ds().files;
}

bool is_intermediate_name(const char* name) {
    return name && ds().options.intermediate_name == name;
}

// The virtual-file test: during a push conversion, reading or creating the current
// intermediate name means the pushed data.
bool is_virtual_open(const char* name, int mode) {
    // Modes 3 and 4 are not redirected; opening the intermediate name with them goes to a real
    // file.
    return ds().push.virtual_file && (mode == 1 || mode == 2) && is_intermediate_name(name);
}

// A host callback, when the host gave one for this slot.
KrvFn host_callback(int slot) {
    // A null result covers both a missing table and an unset slot. With a table present but its
    // open slot null, opens go to the system, because backend() is null as well once ifs_set is
    // true.
    const FileState& state = files();
    return state.ifs_set ? state.ifs[static_cast<std::size_t>(slot)] : nullptr;
}

int add_open_file(const OpenFile& file);

// The host's table of files, when every file goes there (no IfsTable was given).
const FileBackend* backend() {
    const FileState& state = files();
    return state.ifs_set ? nullptr : state.backend;
}

// Calls a host callback in the form the host chose: with its HostContext first when it
// gave one; on the host's thread when the hosting model keeps host code there.
template <typename Plain, typename WithContext, typename... Args>
auto call_host(KrvFn callback, Args... args) {
    // The context decides the signature of the cast, so a host that passes one must supply
    // context-first callbacks throughout. The lambda captures by value because it may run on
    // another thread.
    void* context = ds().shell.context;
    return run_on_host_thread([=] {
        if (context) {
            return reinterpret_cast<WithContext>(callback)(context, args...);
        }
        return reinterpret_cast<Plain>(callback)(args...);
    });
}

// A system file's size, through the hosting model's directory search when it has one.
bool system_file_size(const char* name, std::uint32_t* size) {
    const HostingModel* model = kBuildProfile.hosting;
    if (model && model->find_file) {
        return model->find_file(name, size);
    }
    std::uint64_t bytes = 0;
    if (!platform_file_size(name, &bytes)) {
        return false;
    }
    *size = static_cast<std::uint32_t>(bytes);
    return true;
}

// Opens a file of the host's table: a file-layer handle, or -1.
int open_backend(const FileBackend& table, const char* name, int mode) {
    int index = table.open(name, mode);
    if (index < 0) {
        return -1;
    }
    // The backend's own index is kept in host_slot, the field that holds a host_handles slot for
    // host files; origin tells which one it is.
    return add_open_file({FileOrigin::backend, -1, index});
}

// Null for a negative, out-of-range or closed handle. The pointer leads into a vector, so it must
// not be used after add_open_file, which may move the elements.
OpenFile* open_file(int handle) {
    std::vector<OpenFile>& table = files().open_files;
    if (handle < 0 || static_cast<std::size_t>(handle) >= table.size()) {
        return nullptr;
    }
    OpenFile& file = table[static_cast<std::size_t>(handle)];
    return file.origin == FileOrigin::none ? nullptr : &file;
}

// A new handle for an opened file: the lowest free index, never 999.
int add_open_file(const OpenFile& file) {
    std::vector<OpenFile>& table = files().open_files;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].origin == FileOrigin::none && static_cast<int>(i) != kVirtualFileHandle) {
            table[i] = file;
            return static_cast<int>(i);
        }
    }
    // Keeps index 999 for the pushed file. At size 999 an empty entry is added first, so the new
    // file lands at 1000; the scan above never hands out that placeholder.
    if (table.size() == static_cast<std::size_t>(kVirtualFileHandle)) {
        table.emplace_back();
    }
    table.push_back(file);
    return static_cast<int>(table.size() - 1);
}

// Takes ownership of the descriptor: if the table cannot grow, it is closed before the exception
// goes on. A negative value is a failed open and is returned unchanged.
int adopt_descriptor(int descriptor) {
    if (descriptor < 0) {
        return descriptor;
    }
    try {
        return add_open_file({FileOrigin::system, descriptor, -1});
    } catch (...) {
        platform_close(descriptor);
        throw;
    }
}

void close_host_handle(std::intptr_t host_handle) {
    if (KrvFn close = host_callback(IFS_CLOSE)) {
        call_host<IfsCloseFn, IfsCloseCtxFn>(close, host_handle);
    }
}

// Opens a system file for modes 1 to 4; -1 for any other mode.
int open_system(const char* name, int mode, int purpose) {
    // Purpose 3 marks a work file, which gets the private form of create and read-write access.
    // Plain reading ignores the purpose.
    bool work_file = purpose == 3;
    PlatformAccess access;
    switch (mode) {
    case 1:
        access = PlatformAccess::read;
        break;
    case 2:
        access = work_file ? PlatformAccess::create_private : PlatformAccess::create;
        break;
    case 3:
    case 4:
        access = work_file ? PlatformAccess::read_write_private : PlatformAccess::read_write;
        break;
    default:
        return -1;
    }
    int handle = adopt_descriptor(platform_open(name, access));
    // Mode 4 opens like mode 3 and then moves to the end of the file for appending.
    if (handle >= 0 && mode == 4) {
        platform_seek(open_file(handle)->descriptor, 0, 2);
    }
    return handle;
}

// Registers an open temporary file under its name. When that finds no memory the file is
// closed and deleted before the failure goes on: an unregistered temporary file would
// outlive the conversion.
void remember_created_temp(const char* name, int handle) {
    try {
        remember_temp_name(name, handle);
    } catch (...) {
        // Closing comes first, since an open file cannot be deleted on some systems.
        file_close(handle);
        file_delete(name);
        throw;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Opening

int file_open_ifs(const char* name, int mode, int purpose) {
    // Opens through the host and ties its pointer-sized handle to a small file-layer handle by way
    // of a host_handles slot. The caller has to register the result; nothing is registered here.
    KrvFn open = host_callback(IFS_OPEN);
    if (!open || !name) {
        return -1;
    }
    std::intptr_t host_handle = call_host<IfsOpenFn, IfsOpenCtxFn>(open, name, mode, purpose);
    // Both 0 and -1 count as failure. A 0 could not be stored anyway, because it marks a free
    // slot.
    if (host_handle == 0 || host_handle == -1) {
        return -1;
    }
    FileState& state = files();
    for (int slot = 0; slot < kHostHandleSlots; ++slot) {
        if (state.host_handles[static_cast<std::size_t>(slot)] == 0) {
            state.host_handles[static_cast<std::size_t>(slot)] = host_handle;
            try {
                return add_open_file({FileOrigin::host, -1, slot});
            } catch (...) {
                // Frees the slot and gives the handle back to the host, so running out of memory
                // leaves nothing open on either side.
                state.host_handles[static_cast<std::size_t>(slot)] = 0;
                close_host_handle(host_handle);
                throw;
            }
        }
    }
    // No slot to keep it in: give it back rather than leave it open in the host.
    close_host_handle(host_handle);
    return -1;
}

// Opens without a purpose, so the file is never registered for deletion. Modes other than 4 go
// into the plain handle list; an appending handle is found at the end by the sweep over
// open_files.
int file_open_raw(const char* name, int mode) {
    if (!name) {
        return -1;
    }
    if (is_virtual_open(name, mode)) {
        return kVirtualFileHandle;
    }
    if (host_callback(IFS_OPEN)) {
        int handle = file_open_ifs(name, mode, 0);
        if (handle != -1 && mode != 4) {
            remember_handle(handle);
        }
        return handle;
    }
    const FileBackend* table = backend();
    int handle = table ? open_backend(*table, name, mode) : open_system(name, mode, 0);
    if (handle != -1 && mode != 4) {
        remember_handle(handle);
    }
    return handle;
}

int file_open(const char* name, int mode, int purpose) {
    if (!name) {
        return -1;
    }
    if (is_virtual_open(name, mode)) {
        return kVirtualFileHandle;
    }
    const bool temporary = (mode == 2 || mode == 3) && purpose == 3;
    // A temporary file keeps its name in the registry while it is reopened, so that
    // memory running out on the way leaves it to close_all_files to delete.
    if (!temporary) {
        // Opening a name in any other way ends its life as a temporary file. Without this,
        // close_all_files would delete a file that is now in ordinary use.
        forget_temp_name(name);
    }
    int handle;
    if (host_callback(IFS_OPEN)) {
        handle = file_open_ifs(name, mode, purpose);
    } else if (const FileBackend* table = backend()) {
        handle = open_backend(*table, name, mode);
    } else {
        handle = open_system(name, mode, purpose);
    }
    if (handle == -1) {
        forget_temp_name(name);
        return -1;
    }
    if (temporary) {
        // Clears any older record of the same handle number, so that the handle ends up under this
        // name alone.
        forget_handle(handle);
        remember_created_temp(name, handle);
    } else {
        remember_handle(handle);
    }
    return handle;
}

// Creates a file that must not exist yet and registers it for deletion. A taken name gives
// kFileExists, other failures give -1.
int file_create_exclusive(const char* name) {
    if (!name) {
        return -1;
    }
    int handle;
    if (host_callback(IFS_OPEN)) {
        // The host creates the file; keeping its names apart is the host's duty.
        if (file_exists(name) == 0) {
            return kFileExists;
        }
        handle = file_open_ifs(name, 2, 3);
    } else if (const FileBackend* table = backend()) {
        if (file_exists(name) == 0) {
            return kFileExists;
        }
        handle = open_backend(*table, name, 2);
    } else {
        // The platform tests for the name and creates the file in one step, so no separate
        // file_exists call is needed here.
        int descriptor = platform_open(name, PlatformAccess::create_exclusive);
        if (descriptor == kPlatformExists) {
            return kFileExists;
        }
        try {
            handle = adopt_descriptor(descriptor);
        } catch (...) {
            // Closed by adopt_descriptor; the file it made must not stay.
            platform_unlink(name);
            throw;
        }
    }
    if (handle < 0) {
        return -1;
    }
    remember_created_temp(name, handle);
    return handle;
}

// ---------------------------------------------------------------------------------------
// Operations on open handles

int file_read(int handle, void* buffer, std::int32_t count) {
    // Tested before the table lookup, because open_files never holds a real file at 999.
    if (handle == kVirtualFileHandle) {
        return read_pushed_block(buffer, count);
    }
    OpenFile* file = open_file(handle);
    // A null buffer is accepted only with a count of 0, which then returns 0 without reaching the
    // host or the platform.
    if (!file || count < 0 || (!buffer && count > 0)) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    if (file->origin == FileOrigin::host) {
        KrvFn read = host_callback(IFS_READ);
        if (!read) {
            return -1;
        }
        std::intptr_t host_handle = files().host_handles[static_cast<std::size_t>(file->host_slot)];
        return call_host<IfsReadFn, IfsReadCtxFn>(read, host_handle, buffer, count);
    }
    if (file->origin == FileOrigin::backend) {
        return files().backend->read(file->host_slot, buffer, count);
    }
    return static_cast<int>(
        platform_read(file->descriptor, buffer, static_cast<std::size_t>(count)));
}

// Returns the full count on success. For host and system files, 0 means that nothing could be
// written for lack of room, and -1 is any other failure, a partly finished write included.
int file_write(int handle, const void* buffer, std::int32_t count) {
    if (handle == kVirtualFileHandle) {
        return count; // writes to the pushed file are dropped
    }
    OpenFile* file = open_file(handle);
    if (!file || count < 0 || (!buffer && count > 0)) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    if (file->origin == FileOrigin::backend) {
        return files().backend->write(file->host_slot, buffer, count);
    }
    if (file->origin == FileOrigin::host) {
        KrvFn write = host_callback(IFS_WRITE);
        if (!write) {
            return -1;
        }
        std::intptr_t host_handle = files().host_handles[static_cast<std::size_t>(file->host_slot)];
        std::int32_t done = 0;
        // The host may take the data in pieces. For 100 bytes it may accept 60 and then 40, and
        // the result is 100; if it accepts 60 and then 0, the result is -1.
        while (done < count) {
            std::int32_t n = call_host<IfsWriteFn, IfsWriteCtxFn>(write, host_handle, bytes + done,
                                                                  count - done);
            // A count larger than what was offered is treated as an error, since adding it would
            // push done past the end of the buffer.
            if (n <= 0 || n > count - done) {
                if (done == 0 && n == 0) {
                    return 0;
                }
                return -1;
            }
            done += n;
        }
        return count;
    }
    bool no_space = false;
    std::size_t done =
        platform_write(file->descriptor, bytes, static_cast<std::size_t>(count), &no_space);
    if (done == static_cast<std::size_t>(count)) {
        return count;
    }
    // A full disk is reported as 0 only if not a single byte was written.
    return done == 0 && no_space ? 0 : -1;
}

int file_close(int handle) {
    if (handle == kVirtualFileHandle) {
        return 0;
    }
    OpenFile* file = open_file(handle);
    if (!file) {
        return -1;
    }
    // Unregistered before the entry is freed, so the registry never refers to a number that
    // add_open_file may hand out again.
    forget_handle(handle);
    // The entry is copied out and cleared before any close function runs. A second close of the
    // same handle, even from within a callback, finds no open file and returns -1.
    OpenFile closing = std::exchange(*file, OpenFile{});
    if (closing.origin == FileOrigin::host) {
        std::intptr_t& slot = files().host_handles[static_cast<std::size_t>(closing.host_slot)];
        std::intptr_t host_handle = std::exchange(slot, 0);
        close_host_handle(host_handle);
        // The host's close result is not looked at; closing a host file reports success.
        return 0;
    }
    if (closing.origin == FileOrigin::backend) {
        return files().backend->close(closing.host_slot);
    }
    return platform_close(closing.descriptor);
}

// The pushed file cannot be positioned, so a seek on it fails. Origins are 0, 1 and 2 for start,
// current position and end.
std::int64_t file_seek(int handle, std::int64_t offset, int origin) {
    if (handle == kVirtualFileHandle) {
        return -1;
    }
    OpenFile* file = open_file(handle);
    if (!file || origin < 0 || origin > 2) {
        return -1;
    }
    if (file->origin == FileOrigin::host) {
        KrvFn seek = host_callback(IFS_SEEK);
        // The host callback takes a 32-bit offset. One such as 3000000000 is refused here, because
        // the cast below would change its value.
        if (!seek || offset < std::numeric_limits<std::int32_t>::min() ||
            offset > std::numeric_limits<std::int32_t>::max()) {
            return -1;
        }
        std::intptr_t host_handle = files().host_handles[static_cast<std::size_t>(file->host_slot)];
        return call_host<IfsSeekFn, IfsSeekCtxFn>(seek, host_handle,
                                                  static_cast<std::int32_t>(offset), origin);
    }
    if (file->origin == FileOrigin::backend) {
        return files().backend->seek(file->host_slot, offset, origin);
    }
    return platform_seek(file->descriptor, offset, origin);
}

// ---------------------------------------------------------------------------------------
// Operations on names

int file_delete(const char* name) {
    if (!name) {
        return 0;
    }
    // The intermediate file is kept while its data is pushed or while delete_intermediate is 0.
    // The result is 0 in either case, so a caller cannot tell that nothing was deleted.
    if (is_intermediate_name(name) &&
        (ds().push.virtual_file || ds().options.delete_intermediate == 0)) {
        return 0;
    }
    if (KrvFn remove = host_callback(IFS_DELETE)) {
        call_host<IfsDeleteFn, IfsDeleteCtxFn>(remove, name);
    } else if (const FileBackend* table = backend()) {
        table->remove(name);
    } else {
        platform_unlink(name);
    }
    // Drops the name so that close_all_files does not delete a later file that happens to have it.
    forget_temp_name(name);
    return 0;
}

// A missing file gives 0, the same as an empty one; use file_exists to tell them apart.
std::uint32_t file_size(const char* name) {
    if (!name) {
        return 0;
    }
    if (KrvFn size = host_callback(IFS_SIZE)) {
        return static_cast<std::uint32_t>(call_host<IfsSizeFn, IfsSizeCtxFn>(size, name));
    }
    if (const FileBackend* table = backend()) {
        return table->size(name);
    }
    std::uint32_t bytes = 0;
    return system_file_size(name, &bytes) ? bytes : 0;
}

// Returns 0 when the file is there and -1 when it is not, so the result must not be tested as a
// boolean.
int file_exists(const char* name) {
    if (!name) {
        return -1;
    }
    if (KrvFn exists = host_callback(IFS_EXISTS)) {
        return call_host<IfsExistsFn, IfsExistsCtxFn>(exists, name, 0);
    }
    if (const FileBackend* table = backend()) {
        return table->exists(name);
    }
    std::uint32_t bytes = 0;
    return system_file_size(name, &bytes) ? 0 : -1;
}

// A time source set in FileState replaces the clock and fills all eight bytes itself, which allows
// repeatable output.
void get_time_stamp_bytes(unsigned char out[8]) {
    if (TimeStampFn source = files().time_source) {
        source(out);
        return;
    }
    PlatformLocalTime now{};
    platform_local_time(&now);
    out[0] = static_cast<unsigned char>(now.week_day);
    // Years are counted from 1980, so 2024 is stored as 44.
    out[1] = static_cast<unsigned char>(now.year - 1980);
    out[2] = static_cast<unsigned char>(now.month);
    out[3] = static_cast<unsigned char>(now.day);
    out[4] = static_cast<unsigned char>(now.hour);
    out[5] = static_cast<unsigned char>(now.minute);
    out[6] = static_cast<unsigned char>(now.second);
    // Only the low byte is kept: 999 milliseconds are stored as 231.
    out[7] = static_cast<unsigned char>(now.millisecond & 0xFF);
}

// ---------------------------------------------------------------------------------------
// FileRegistry

void reset_file_registry() {
    FileState& state = files();
    int named = kBuildProfile.named_file_entries > 0 ? kBuildProfile.named_file_entries : 40;
    state.named_entries.assign(static_cast<std::size_t>(named), NamedFileEntry{});
    state.plain_handles.assign(kPlainHandleSlots, -1);
}

// Keeps one entry per name: reopening a known temporary file only updates its handle.
void remember_temp_name(const char* name, int handle) {
    if (!name) {
        return;
    }
    std::vector<NamedFileEntry>& entries = files().named_entries;
    for (NamedFileEntry& entry : entries) {
        if (entry.named && entry.name == name) {
            entry.handle = handle;
            return;
        }
    }
    for (NamedFileEntry& entry : entries) {
        // An entry is free only when it has neither handle nor name. forget_handle leaves the name
        // and forget_temp_name leaves the handle, so either half may still be needed at the end.
        if (entry.handle == -1 && !entry.named) {
            entry.handle = handle;
            entry.name = name;
            // Set last: if copying the name runs out of memory, the entry is still unnamed and
            // closing the handle frees it.
            entry.named = true;
            return;
        }
    }
    entries.push_back({handle, true, name});
}

// Records a file that is closed at the end but not deleted. A slot set to -1 by forget_handle is
// used again before the list grows.
void remember_handle(int handle) {
    std::vector<int>& slots = files().plain_handles;
    for (int& slot : slots) {
        if (slot == handle) {
            return;
        }
        if (slot == -1) {
            slot = handle;
            return;
        }
    }
    slots.push_back(handle);
}

// Named entries are searched first, and the search ends at the first hit, so a handle should be
// recorded in one list only.
void forget_handle(int handle) {
    FileState& state = files();
    for (NamedFileEntry& entry : state.named_entries) {
        if (entry.handle == handle) {
            entry.handle = -1; // the name stays: the file is still deleted at the end
            return;
        }
    }
    for (int& slot : state.plain_handles) {
        if (slot == handle) {
            slot = -1;
            return;
        }
    }
}

// The file is no longer deleted at the end. A handle in the entry stays, so the file is still
// closed.
void forget_temp_name(const char* name) {
    if (!name) {
        return;
    }
    for (NamedFileEntry& entry : files().named_entries) {
        if (entry.named && entry.name == name) {
            entry.named = false;
            entry.name.clear();
            entry.name.shrink_to_fit();
            return;
        }
    }
}

// Closes each registered temporary file before deleting it, then closes the plain handles, then
// whatever is still in open_files. Files closed in an earlier pass have left the later lists, so
// they are not closed twice.
void close_all_files() {
    FileState& state = files();
    for (std::size_t i = 0; i < state.named_entries.size(); ++i) {
        if (state.named_entries[i].handle != -1) {
            file_close(state.named_entries[i].handle);
        }
        NamedFileEntry& entry = state.named_entries[i];
        // The intermediate file is left alone here, even if it was registered as temporary;
        // abort_with_error asks for its deletion on its own.
        if (entry.named && !is_intermediate_name(entry.name.c_str())) {
            // Taken out of the entry (no copy: this runs when memory may have run out).
            const std::string name = std::move(entry.name);
            entry.name.clear();
            entry.named = false;
            file_delete(name.c_str());
        }
    }
    for (std::size_t i = 0; i < state.plain_handles.size(); ++i) {
        if (state.plain_handles[i] != -1) {
            file_close(state.plain_handles[i]);
        }
    }
    // Files the registry does not record (appends) are closed as well: nothing a
    // conversion opened stays open in the host's process.
    for (std::size_t i = 0; i < state.open_files.size(); ++i) {
        if (state.open_files[i].origin != FileOrigin::none) {
            file_close(static_cast<int>(i));
        }
    }
}

// The exports of the 16-bit hosting model. Each reaches the runner on the library's own
// instance; none lets an exception through to the host.
#include "host16/host16.h"
#include "platform/sys16/sys16.h"
#include "shell/data_segment.h"

// Turns the flat C calls of a 16-bit host into calls of the conversion runner, the information
// query and the Filter API. The one-shot exports end in coroutine_convert_entry and differ only in
// which of its optional arguments they fill, while the push exports carry a 16-bit handle from
// start through put to stop. The information query goes through answer_info, which needs its
// arguments packed behind one pointer. Each export wraps a single call in a catch-all, and the
// value returned there is chosen to fit that export's own result.
#define KRV16_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// For this type the query's value is a global memory handle, which has to be locked before
// query_info can fill the block.
constexpr std::uint16_t kFormatBlockQuery = 5;

// Packs the arguments for on_library_instance, which hands its body only one untyped pointer. It
// lives on query_info16's stack for the length of that call.
struct InfoQuery {
    std::uint16_t type;
    std::uint16_t value;
    void* buffer;
};

// The bytes the format block of type 5 takes.
std::size_t format_block_size() {
    FormatTable table;
    load_format_table(table);
    // Four bytes in front, eight for each format, then both texts with their terminators. One
    // format with a name of 3 characters and a value of 5 gives 4 + 8 + 4 + 6 = 22.
    std::size_t size = 4 + 8 * static_cast<std::size_t>(table.count);
    for (int i = 0; i < table.count; ++i) {
        size += table.formats[i].name.size() + 1 + table.formats[i].value.size() + 1;
    }
    free_format_table(table);
    return size;
}

// Runs on the library's own instance. Type 5 passes the locked block's address as the value and no
// buffer; other types pass value and buffer through unchanged.
std::int32_t answer_info(void* argument) {
    const InfoQuery& query = *static_cast<InfoQuery*>(argument);
    if (query.type != kFormatBlockQuery) {
        return static_cast<std::int32_t>(query_info(kBuildProfile.resources,
                                                    kBuildProfile.resource_count, query.type,
                                                    query.value, query.buffer));
    }
    // The block is the host's global memory: filled only when it is large enough.
    void* block = sys16_global_lock(query.value);
    // No lock was gained, so this path leaves without an unlock.
    if (!block) {
        return 0;
    }
    std::int32_t result = 0;
    // A block that is too small leaves the result at 0 and is not written to; control still goes
    // on to the unlock.
    if (sys16_global_size(query.value) >= format_block_size()) {
        result = static_cast<std::int32_t>(
            query_info(kBuildProfile.resources, kBuildProfile.resource_count, query.type,
                       reinterpret_cast<std::intptr_t>(block), nullptr));
    }
    sys16_global_unlock(query.value);
    return result;
}

} // namespace

// The shared path of KRVGETINFO and IKRVGETINFO. The query may sit on the stack because its result
// comes back from the same call.
std::int32_t query_info16(std::uint16_t type, std::uint16_t value, void* buffer) {
    InfoQuery query{type, value, buffer};
    return on_library_instance(answer_info, &query);
}

// The fourth argument is ignored and the runner gets null options, so options can be given only
// through the other one-shot exports.
KRV16_EXPORT int16_t KVNT(const char* input, const char* output, const char* format, const void*,
                          Krv16Fn progress) {
    try {
        return static_cast<int16_t>(coroutine_convert_entry(
            input, output, format, nullptr, progress, nullptr, 0, nullptr, nullptr));
    } catch (...) {
        // Exceptions of every kind become this code here, not only failed allocations.
        return RC_NO_MEMORY;
    }
}

// Like KVNT, but with the host's allocator handed on to the runner.
KRV16_EXPORT int16_t KRVTOEMALLOC(const char* input, const char* output, const char* format,
                                  const void*, Krv16Fn progress, Krv16HostAllocFn allocator) {
    try {
        return static_cast<int16_t>(coroutine_convert_entry(
            input, output, format, nullptr, progress, nullptr, 0, allocator, nullptr));
    } catch (...) {
        return RC_NO_MEMORY;
    }
}

KRV16_EXPORT int16_t KRVTO(const char* input, const char* output, const char* format,
                           const char* const* options, Krv16Fn progress) {
    try {
        return static_cast<int16_t>(coroutine_convert_entry(
            input, output, format, options, progress, nullptr, 0, nullptr, nullptr));
    } catch (...) {
        return RC_NO_MEMORY;
    }
}

// The host passes the context first, the runner takes it last. The progress callback must be in
// the form that has the context as its first argument.
KRV16_EXPORT int16_t IKRVTO(void* context, const char* input, const char* output,
                            const char* format, const char* const* options, Krv16Fn progress) {
    try {
        return static_cast<int16_t>(coroutine_convert_entry(
            input, output, format, options, progress, nullptr, 0, nullptr, context));
    } catch (...) {
        return RC_NO_MEMORY;
    }
}

// The zero after the table is host_ds: progress calls run with the library's own data-segment
// word.
KRV16_EXPORT int16_t KRVTOIFS(const char* input, const char* output, const char* format,
                              const char* const* options, Krv16Fn progress, Krv16IfsTable ifs) {
    try {
        return static_cast<int16_t>(coroutine_convert_entry(input, output, format, options,
                                                            progress, ifs, 0, nullptr, nullptr));
    } catch (...) {
        return RC_NO_MEMORY;
    }
}

KRV16_EXPORT int16_t IKRVTOIFS(void* context, const char* input, const char* output,
                               const char* format, const char* const* options, Krv16Fn progress,
                               Krv16IfsTable ifs) {
    try {
        return static_cast<int16_t>(coroutine_convert_entry(input, output, format, options,
                                                            progress, ifs, 0, nullptr, context));
    } catch (...) {
        return RC_NO_MEMORY;
    }
}

// The one export that hands a host data-segment word to the runner; the other one-shot exports
// pass 0.
KRV16_EXPORT int16_t FILTERTO(const char* input, const char* output, const char* format,
                              const char* const* options, Krv16Fn progress, Krv16IfsTable ifs,
                              uint16_t host_ds) {
    try {
        return static_cast<int16_t>(coroutine_convert_entry(
            input, output, format, options, progress, ifs, host_ds, nullptr, nullptr));
    } catch (...) {
        return RC_NO_MEMORY;
    }
}

KRV16_EXPORT Krv16Handle STARTKRVCONVERTER(const char* input, const char* output,
                                           const char* format, const char* const* options,
                                           Krv16IfsTable ifs) {
    try {
        return coroutine_start_converter(nullptr, input, output, format, options, ifs);
    } catch (...) {
        // 0 is no valid handle, so the host sees an exception as a failed start.
        return 0;
    }
}

KRV16_EXPORT Krv16Handle ISTARTKRVCONVERTER(void* context, const char* input, const char* output,
                                            const char* format, const char* const* options,
                                            Krv16IfsTable ifs) {
    try {
        return coroutine_start_converter(context, input, output, format, options, ifs);
    } catch (...) {
        return 0;
    }
}

// The length is a 16-bit word, so one put carries at most 65535 bytes and longer data takes
// several puts.
KRV16_EXPORT int16_t PUTKRVTEMPBLOCK(const void* block, uint16_t length, Krv16Handle handle) {
    try {
        return static_cast<int16_t>(coroutine_put_block(nullptr, block, length, handle));
    } catch (...) {
        return 0;
    }
}

KRV16_EXPORT int16_t IPUTKRVTEMPBLOCK(void* context, const void* block, uint16_t length,
                                      Krv16Handle handle) {
    try {
        return static_cast<int16_t>(coroutine_put_block(context, block, length, handle));
    } catch (...) {
        return 0;
    }
}

KRV16_EXPORT int16_t STOPKRVCONVERTER(Krv16Handle handle) {
    try {
        return static_cast<int16_t>(coroutine_stop_converter(nullptr, handle));
    } catch (...) {
        return 0;
    }
}

KRV16_EXPORT int16_t ISTOPKRVCONVERTER(void* context, Krv16Handle handle) {
    try {
        return static_cast<int16_t>(coroutine_stop_converter(context, handle));
    } catch (...) {
        return 0;
    }
}

KRV16_EXPORT int32_t KRVGETINFO(uint16_t type, uint16_t value, void* buffer) {
    try {
        return query_info16(type, value, buffer);
    } catch (...) {
        // 0 is already the answer for a block that cannot be locked or is too small, so an
        // exception gets a different value.
        return -1;
    }
}

KRV16_EXPORT int32_t IKRVGETINFO(void*, uint16_t type, uint16_t value, void* buffer) {
    try {
        return query_info16(type, value, buffer);
    } catch (...) {
        return -1;
    }
}

KRV16_EXPORT void FILTERGETDESCRIPTOR(FilterDescriptor* descriptor) {
    try {
        filter_get_descriptor(descriptor);
    } catch (...) {
    }
}

KRV16_EXPORT void FILTERCLEANUP(FilterDescriptor* descriptor) {
    try {
        filter_cleanup(descriptor);
    } catch (...) {
    }
}

KRV16_EXPORT int32_t FILTERRUN(const FilterHostRecord* host, const char* output,
                               const char* format) {
    try {
        return filter_run(host, output, format);
    } catch (...) {
        // The same value filter_run gives when the run cannot start.
        return -1;
    }
}

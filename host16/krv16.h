/* The host interface of a Korvan export filter library in the 16-bit hosting model.
 *
 * A host loads the library (dlopen), looks up these 19 exports and calls them. Every
 * conversion runs in its own copy of the library's state, so any number of conversions
 * (up to 49 push conversions alive at once) may run side by side, also on different host
 * threads. Global memory handles (the host allocator's, KRVGETINFO type 5) are those of
 * the sys16 service (platform/sys16/sys16.h), which host and library share.
 *
 * Callbacks come in two forms: the plain one, and the one with the HostContext first,
 * which the exports whose names begin with "I" use. The host passes its function as a
 * Krv16Fn and must define it in the form of the export it hands it to.
 *
 * Words are 16 bits, conversion codes are 16-bit signed; FILTERRUN and KRVGETINFO answer
 * with 32 bits.
 */
#ifndef KRV16_H
#define KRV16_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*Krv16Fn)(void);

/* Progress: percent 0..100; only an answer of -1 cancels (code 13). */
typedef int16_t (*Krv16ProgressFn)(int16_t percent);
typedef int16_t (*Krv16ProgressCtxFn)(void* context, int16_t percent);

/* Host allocator of KRVTOEMALLOC: a sys16 global handle of size bytes, 0 on failure. */
typedef uint16_t (*Krv16HostAllocFn)(uint16_t flags, uint32_t size);

/* IfsTable: a NULL-terminated array of at most 8 callbacks in this order, in the same forms
 * as the 32-bit model's (host handles pointer-sized, 0 or -1 from open is failure). */
enum {
    KRV16_IFS_OPEN,
    KRV16_IFS_READ,
    KRV16_IFS_WRITE,
    KRV16_IFS_CLOSE,
    KRV16_IFS_SEEK,
    KRV16_IFS_DELETE,
    KRV16_IFS_SIZE,
    KRV16_IFS_EXISTS
};
typedef intptr_t (*Krv16IfsOpenFn)(const char* name, int32_t mode, int32_t purpose);
typedef int32_t (*Krv16IfsReadFn)(intptr_t handle, void* buffer, int32_t count);
typedef int32_t (*Krv16IfsWriteFn)(intptr_t handle, const void* buffer, int32_t count);
typedef int32_t (*Krv16IfsCloseFn)(intptr_t handle);
typedef int32_t (*Krv16IfsSeekFn)(intptr_t handle, int32_t offset, int32_t origin);
typedef int32_t (*Krv16IfsDeleteFn)(const char* name);
typedef int32_t (*Krv16IfsSizeFn)(const char* name);
typedef int32_t (*Krv16IfsExistsFn)(const char* name, int32_t zero);
typedef intptr_t (*Krv16IfsOpenCtxFn)(void* ctx, const char* name, int32_t mode, int32_t purpose);
typedef int32_t (*Krv16IfsReadCtxFn)(void* ctx, intptr_t handle, void* buffer, int32_t count);
typedef int32_t (*Krv16IfsWriteCtxFn)(void* ctx, intptr_t handle, const void* buffer,
                                      int32_t count);
typedef int32_t (*Krv16IfsCloseCtxFn)(void* ctx, intptr_t handle);
typedef int32_t (*Krv16IfsSeekCtxFn)(void* ctx, intptr_t handle, int32_t offset, int32_t origin);
typedef int32_t (*Krv16IfsDeleteCtxFn)(void* ctx, const char* name);
typedef int32_t (*Krv16IfsSizeCtxFn)(void* ctx, const char* name);
typedef int32_t (*Krv16IfsExistsCtxFn)(void* ctx, const char* name, int32_t zero);
typedef const Krv16Fn* Krv16IfsTable;

/* A push conversion's handle: never an address; 0 means failure. */
typedef uint16_t Krv16Handle;

/* One-shot conversions: the conversion code. */
int16_t KVNT(const char* input, const char* output, const char* format, const void* ignored,
             Krv16Fn progress);
int16_t KRVTOEMALLOC(const char* input, const char* output, const char* format, const void* ignored,
                     Krv16Fn progress, Krv16HostAllocFn allocator);
int16_t KRVTO(const char* input, const char* output, const char* format, const char* const* options,
              Krv16Fn progress);
int16_t IKRVTO(void* context, const char* input, const char* output, const char* format,
               const char* const* options, Krv16Fn progress);
int16_t KRVTOIFS(const char* input, const char* output, const char* format,
                 const char* const* options, Krv16Fn progress, Krv16IfsTable ifs);
int16_t IKRVTOIFS(void* context, const char* input, const char* output, const char* format,
                  const char* const* options, Krv16Fn progress, Krv16IfsTable ifs);
/* host_ds: the data-segment word (sys16_current_ds) the progress callback runs with; 0 the
 * library's own. */
int16_t FILTERTO(const char* input, const char* output, const char* format,
                 const char* const* options, Krv16Fn progress, Krv16IfsTable ifs, uint16_t host_ds);

/* Push conversions. A put returns 0 while the filter wants more data and when it has ended
 * normally, minus the code when it has ended with an error (every later put gives 0); a put
 * of length 0 ends the data. The stop ends the conversion wherever it is and returns 0. */
Krv16Handle STARTKRVCONVERTER(const char* input, const char* output, const char* format,
                              const char* const* options, Krv16IfsTable ifs);
Krv16Handle ISTARTKRVCONVERTER(void* context, const char* input, const char* output,
                               const char* format, const char* const* options, Krv16IfsTable ifs);
int16_t PUTKRVTEMPBLOCK(const void* block, uint16_t length, Krv16Handle handle);
int16_t IPUTKRVTEMPBLOCK(void* context, const void* block, uint16_t length, Krv16Handle handle);
int16_t STOPKRVCONVERTER(Krv16Handle handle);
int16_t ISTOPKRVCONVERTER(void* context, Krv16Handle handle);

/* Information query; type 5 takes a sys16 global handle as its value. */
int32_t KRVGETINFO(uint16_t type, uint16_t value, void* buffer);
int32_t IKRVGETINFO(void* context, uint16_t type, uint16_t value, void* buffer);

/* The Filter API.
 *
 * FilterDescriptor and FilterHostRecord keep the fields, their order and their widths of the
 * 16-bit platform, whose records put every far pointer in 4 bytes:
 *   FilterDescriptor: RequestBits 0, InputFormatList 4, OutputFormatList 8, CopyrightLine 12,
 *                     InterfaceVersion 16, ReservedWord 18 (20 bytes);
 *   FilterHostRecord: HostFlags 0, the eight callbacks at 4 to 32, HostUserData 36 (40 bytes).
 * Here pointers are native, so on LP64 the offsets are those asserted below. */
enum {
    FILTER_INPUT_FORMAT_LIST = 0x01,
    FILTER_OUTPUT_FORMAT_LIST = 0x02,
    FILTER_COPYRIGHT_LINE = 0x04,
    FILTER_INTERFACE_VERSION = 0x08,
    FILTER_RESERVED_WORD = 0x10
};

typedef struct FilterDescriptor {
    uint32_t RequestBits;    /* which fields to fill, and later to free */
    char** InputFormatList;  /* {"KRV Intermediate Format", NULL} */
    char** OutputFormatList; /* the library's format names, then NULL */
    char* CopyrightLine;
    uint16_t InterfaceVersion; /* 5 */
    uint16_t ReservedWord;     /* 0 */
} FilterDescriptor;

/* Every stream the conversion uses is the host's: stream 1 the intermediate input, stream 2
 * the output, others temporary streams the host creates. A callback answers 0 for success
 * unless said otherwise. */
typedef int32_t (*FilterReadStreamFn)(uint16_t stream, void* buffer, int32_t position,
                                      int32_t count, int32_t* bytes_read, void* user);
typedef int32_t (*FilterWriteStreamFn)(uint16_t stream, const void* buffer, int32_t position,
                                       int32_t count, void* user);
typedef int32_t (*FilterProgressFn)(int16_t percent);     /* not 0: cancel */
typedef uint16_t (*FilterOpenStreamFn)(const char* name); /* 0: failure */
typedef int32_t (*FilterStreamSizeFn)(uint16_t stream);
typedef uint16_t (*FilterCreateTempStreamFn)(int32_t size_hint); /* 0: failure */
typedef int32_t (*FilterReleaseTempStreamFn)(uint16_t stream);
typedef int32_t (*FilterStreamExistsFn)(const char* name); /* 0: it exists */

typedef struct FilterHostRecord {
    uint32_t HostFlags; /* the low 16 bits are read: 0x1F must all be set */
    FilterReadStreamFn HostReadStream;
    FilterWriteStreamFn HostWriteStream;
    FilterProgressFn HostProgress;
    FilterOpenStreamFn HostOpenStream;
    FilterStreamSizeFn HostStreamSize;
    FilterCreateTempStreamFn HostCreateTempStream;
    FilterReleaseTempStreamFn HostReleaseTempStream;
    FilterStreamExistsFn HostStreamExists;
    void* HostUserData; /* the last argument of HostReadStream and HostWriteStream */
} FilterHostRecord;

#if defined(__LP64__)
#ifdef __cplusplus
#define KRV16_ASSERT static_assert
#else
#define KRV16_ASSERT _Static_assert
#endif
KRV16_ASSERT(offsetof(FilterDescriptor, InputFormatList) == 8, "LP64 layout");
KRV16_ASSERT(offsetof(FilterDescriptor, OutputFormatList) == 16, "LP64 layout");
KRV16_ASSERT(offsetof(FilterDescriptor, CopyrightLine) == 24, "LP64 layout");
KRV16_ASSERT(offsetof(FilterDescriptor, InterfaceVersion) == 32, "LP64 layout");
KRV16_ASSERT(offsetof(FilterDescriptor, ReservedWord) == 34, "LP64 layout");
KRV16_ASSERT(sizeof(FilterDescriptor) == 40, "LP64 layout");
KRV16_ASSERT(offsetof(FilterHostRecord, HostReadStream) == 8, "LP64 layout");
KRV16_ASSERT(offsetof(FilterHostRecord, HostWriteStream) == 16, "LP64 layout");
KRV16_ASSERT(offsetof(FilterHostRecord, HostProgress) == 24, "LP64 layout");
KRV16_ASSERT(offsetof(FilterHostRecord, HostOpenStream) == 32, "LP64 layout");
KRV16_ASSERT(offsetof(FilterHostRecord, HostStreamSize) == 40, "LP64 layout");
KRV16_ASSERT(offsetof(FilterHostRecord, HostCreateTempStream) == 48, "LP64 layout");
KRV16_ASSERT(offsetof(FilterHostRecord, HostReleaseTempStream) == 56, "LP64 layout");
KRV16_ASSERT(offsetof(FilterHostRecord, HostStreamExists) == 64, "LP64 layout");
KRV16_ASSERT(offsetof(FilterHostRecord, HostUserData) == 72, "LP64 layout");
KRV16_ASSERT(sizeof(FilterHostRecord) == 80, "LP64 layout");
#undef KRV16_ASSERT
#endif

/* Fills the fields RequestBits asks for. Every list and string handed over is a shared
 * block whose sys16 handle sits in the two bytes before its address (low byte first). */
void FILTERGETDESCRIPTOR(FilterDescriptor* descriptor);
/* Frees, by the same bits, what FILTERGETDESCRIPTOR handed over. */
void FILTERCLEANUP(FilterDescriptor* descriptor);
/* Runs one conversion over the host's streams into the output named output (the name
 * stream 2 stands for) in the format of that name: the conversion code (0 success), 1 when
 * the host's progress cancelled it, the host's own error when a read or write failed, or
 * -1 when it could not run. */
int32_t FILTERRUN(const FilterHostRecord* host, const char* output, const char* format);

/* 1; the same export as the 32-bit model's. */
int32_t WEP(int32_t reserved);

#ifdef __cplusplus
}
#endif

#endif

/* The host interface of a Korvan export filter library.
 *
 * A host loads a filter library (dlopen), looks up these exports and calls them.
 * Every conversion export returns a conversion code (RC_ values below).
 *
 * Callbacks: every callback the host hands over (progress, the IfsTable entries) is
 * passed as a generic KrvFn pointer. When the host gives a HostContext (the exports
 * whose names begin with "i"), each callback is called with that context as its first
 * argument (the *Ctx forms below); otherwise with its plain argument list. The host
 * casts its function to KrvFn; the library casts it back to the matching form.
 */
#ifndef KRV_H
#define KRV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Conversion codes. */
enum {
    RC_OK = 0,
    RC_CANNOT_OPEN = 1,
    RC_READ_ERROR = 2,
    RC_WORK_FILE = 3,
    RC_WRITE_ERROR = 4,
    RC_INPUT_ENDED = 5,
    RC_NO_MEMORY = 8,
    RC_BAD_FORMAT = 9,
    RC_DISK_FULL = 10,
    RC_SOFT_WARNING = 12,
    RC_CANCELLED = 13,
    RC_BAD_PAPER = 14,
    RC_HELPER_OR_MATH = 16,
    RC_BAD_HANDLE = 17,
    RC_DONE_TOKEN = 99
};

typedef void (*KrvFn)(void);

/* Progress: percent 0..100; an answer of -1 cancels the conversion (code 13). */
typedef int32_t (*KrvProgressFn)(int32_t percent);
typedef int32_t (*KrvProgressCtxFn)(void* context, int32_t percent);

/* IfsTable: a NULL-terminated array of at most 8 callbacks, in this order. Host handles
 * are pointer-sized; 0 or -1 from IfsOpen is failure. Modes 1 read, 2 create,
 * 3 read/write (create when missing), 4 append; purposes 1 input, 2 output,
 * 3 temporary work file. */
enum { IFS_OPEN, IFS_READ, IFS_WRITE, IFS_CLOSE, IFS_SEEK, IFS_DELETE, IFS_SIZE, IFS_EXISTS };
typedef intptr_t (*IfsOpenFn)(const char* name, int32_t mode, int32_t purpose);
typedef int32_t (*IfsReadFn)(intptr_t handle, void* buffer, int32_t count);
typedef int32_t (*IfsWriteFn)(intptr_t handle, const void* buffer, int32_t count);
typedef int32_t (*IfsCloseFn)(intptr_t handle);
typedef int32_t (*IfsSeekFn)(intptr_t handle, int32_t offset, int32_t origin);
typedef int32_t (*IfsDeleteFn)(const char* name);
typedef int32_t (*IfsSizeFn)(const char* name);
typedef int32_t (*IfsExistsFn)(const char* name, int32_t zero);
typedef intptr_t (*IfsOpenCtxFn)(void* ctx, const char* name, int32_t mode, int32_t purpose);
typedef int32_t (*IfsReadCtxFn)(void* ctx, intptr_t handle, void* buffer, int32_t count);
typedef int32_t (*IfsWriteCtxFn)(void* ctx, intptr_t handle, const void* buffer, int32_t count);
typedef int32_t (*IfsCloseCtxFn)(void* ctx, intptr_t handle);
typedef int32_t (*IfsSeekCtxFn)(void* ctx, intptr_t handle, int32_t offset, int32_t origin);
typedef int32_t (*IfsDeleteCtxFn)(void* ctx, const char* name);
typedef int32_t (*IfsSizeCtxFn)(void* ctx, const char* name);
typedef int32_t (*IfsExistsCtxFn)(void* ctx, const char* name, int32_t zero);
typedef const KrvFn* IfsTable;

/* Host allocator of KRVTOEMalloc: stored, never called by the 32-bit build. */
typedef void* (*KrvHostAllocFn)(uint32_t flags, uint32_t size);

/* One-shot conversions. */
int32_t kvnt(const char* input, const char* output, const char* format, const void* ignored,
             KrvFn progress);
int32_t KRVTOEMalloc(const char* input, const char* output, const char* format, const void* ignored,
                     KrvFn progress, KrvHostAllocFn allocator);
int32_t KRVto(const char* input, const char* output, const char* format, const char* const* options,
              KrvFn progress);
int32_t iKRVto(void* context, const char* input, const char* output, const char* format,
               const char* const* options, KrvFn progress);
int32_t KRVtoIFS(const char* input, const char* output, const char* format,
                 const char* const* options, KrvFn progress, IfsTable ifs);
int32_t iKRVtoIFS(void* context, const char* input, const char* output, const char* format,
                  const char* const* options, KrvFn progress, IfsTable ifs);
int32_t FilterTo(const char* input, const char* output, const char* format,
                 const char* const* options, KrvFn progress, IfsTable ifs, const void* spare);

/* Push conversions: a session value (0 on failure), then blocks, then the stop.
 * A put of length 0 marks the end of the data. */
intptr_t StartKRVConverter(const char* input, const char* output, const char* format,
                           const char* const* options, IfsTable ifs);
intptr_t iStartKRVConverter(void* context, const char* input, const char* output,
                            const char* format, const char* const* options, IfsTable ifs);
int32_t PutKRVTempBlock(const void* block, int32_t length, intptr_t session);
int32_t iPutKRVTempBlock(void* context, const void* block, int32_t length, intptr_t session);
int32_t StopKRVConverter(intptr_t session);
int32_t iStopKRVConverter(void* context, intptr_t session);

/* Information query: formats, names, extension, flags. */
intptr_t KRVGetInfo(int32_t type, intptr_t value, void* buffer);
intptr_t iKRVGetInfo(void* context, int32_t type, intptr_t value, void* buffer);

/* Filter API: empty in this build. */
int32_t FilterGetDescriptor(void* descriptor);
int32_t FilterCleanup(void* host);
int32_t FilterRun(void* host, const char* output, const char* format);
int32_t WEP(int32_t reserved);

#ifdef __cplusplus
}
#endif

#endif

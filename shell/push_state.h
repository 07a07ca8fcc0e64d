// Module state of the push session and the helper delegation, and the command block the
// library shares with the helper program (which includes this header and nothing else of
// the library).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/krv.h"

class Coroutine; // the worker (runtime/coroutine.h)

struct PushState {
    bool virtual_file = false; // the intermediate file is the pushed one (handle 999)
    bool started = false;
    bool finished = false;       // the filter main has ended, or the stop came
    bool worker_started = false; // the first put came
    bool end_of_data = false;    // a put of length 0 came: every later read finds the end
    const unsigned char* block = nullptr;
    std::int32_t length = 0;
    std::int32_t position = 0;
    int result = -1; // the filter main's code
    std::shared_ptr<Coroutine> channel;
};

// The bodies of the push exports, the host context first (shell/push.cpp).
// begin_push_session is the in-library start below the claim of the library.
std::intptr_t start_converter(void* context, const char* input, const char* output,
                              const char* format, const char* const* options, IfsTable ifs);
std::intptr_t begin_push_session(void* context, const char* input, const char* output,
                                 const char* format, const char* const* options, IfsTable ifs);
int put_converter_block(void* context, const void* block, std::int32_t length,
                        std::intptr_t session);
int stop_converter(void* context, std::intptr_t session);

// The push conversion of the current instance, below the exports of either hosting model.
enum class PutResult {
    ignored,    // not started, ended already, or a bad block: nothing was done
    wants_more, // the filter main has used the block up
    ended,      // the filter main has ended: its code is in PushState::result
};
// code: the filter main's code when the result is ended.
PutResult push_block(void* context, const void* block, std::int32_t length, int* code);
// Stops the worker wherever it is (joined), then releases the conversion's files and memory.
void end_push_session(void* context);
// Cancels and joins the worker of the current instance, if it has one.
void stop_push_worker();

// The command block of a delegated conversion: 32-bit little-endian integers,
// NUL-terminated strings, every byte not written 0.
enum : std::int32_t {
    HELPER_CONVERT = 100,
    HELPER_START = 101,
    HELPER_PUT = 102,
    HELPER_STOP = 103,
};

constexpr std::size_t kHelperOptionSlots = 24;
constexpr std::size_t kHelperDataSize = 4096;

struct HelperCommandBlock {
    std::int32_t marker; // 1
    std::int32_t command;
    char input[2048];
    char output[2048];
    char format[100];
    char options[kHelperOptionSlots][250];
    char unused[292];
    char primary_event[50];     // set by the helper, waited for by the library
    char subordinate_event[50]; // set by the library, waited for by the helper
    unsigned char data[kHelperDataSize];
    std::int32_t data_length;
    std::int32_t status; // -1 until the helper runs; then the host's answer; then the code
    std::int32_t percent;
    std::int32_t done; // 1 when the whole conversion has ended
};
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(HelperCommandBlock) == 14708);
static_assert(offsetof(HelperCommandBlock, input) == 8);
static_assert(offsetof(HelperCommandBlock, output) == 2056);
static_assert(offsetof(HelperCommandBlock, format) == 4104);
static_assert(offsetof(HelperCommandBlock, options) == 4204);
static_assert(offsetof(HelperCommandBlock, unused) == 10204);
static_assert(offsetof(HelperCommandBlock, primary_event) == 10496);
static_assert(offsetof(HelperCommandBlock, subordinate_event) == 10546);
static_assert(offsetof(HelperCommandBlock, data) == 10596);
static_assert(offsetof(HelperCommandBlock, data_length) == 14692);
static_assert(offsetof(HelperCommandBlock, status) == 14696);
static_assert(offsetof(HelperCommandBlock, percent) == 14700);
static_assert(offsetof(HelperCommandBlock, done) == 14704);

// Behind the block, in the same shared object: every string of the command whole, so that
// names of any length pass (a string too long for its field leaves the field empty), and
// the name of the list in which the helper records the temporary files its conversion
// creates. The header is followed by the input, output and format, option_count options
// and the list's name, each NUL-terminated, `size` bytes in all.
struct HelperNamesHeader {
    std::int32_t marker; // kHelperNamesMarker
    std::int32_t size;
    std::int32_t option_count;
};
constexpr std::int32_t kHelperNamesMarker = 0x4E56524B; // "KRVN"
constexpr std::size_t kHelperNamesOffset = (sizeof(HelperCommandBlock) + 7) / 8 * 8;
// Records of the temporary-file list: 'C' (created) or 'D' (deleted), the absolute name, NUL.
constexpr char kHelperFileCreated = 'C';
constexpr char kHelperFileDeleted = 'D';

// The helper program's file name beside the library, and the suffixes of the shared
// objects' names (each after 8 hex digits).
constexpr const char* kHelperProgramName = "KRVMT32W";
constexpr const char* kHelperBlockSuffix = ":KRVFileMap";
constexpr const char* kHelperPrimarySuffix = ":KRVPimaryEvent";
constexpr const char* kHelperSubordinateSuffix = ":KRVSubOrdinateEvent";
constexpr const char* kHelperFileListSuffix = ":KRVTempFiles";

// Helper delegation (shell/helper.cpp). None of it touches the conversion state of the
// library: it may run while the conversion that claimed the library runs on another thread.
struct HelperSession;
HelperSession* start_helper_converter(const char* input, const char* output, const char* format,
                                      const char* const* options, IfsTable ifs);
int put_helper_block(const void* block, std::int32_t length, HelperSession* session);
int stop_helper_converter(HelperSession* session);
// 8 upper-case hex digits; the counter grows by one with each name.
std::string make_unique_hex_name(std::uint32_t& counter);

// Which program runs the delegated conversions, which library it loads, and how long the
// library waits for its first answer.
struct HelperLaunch {
    std::string program;
    std::string library;
    int answer_timeout_ms = 10000;
};
// The helper program beside this library, and this library.
bool default_helper_launch(HelperLaunch& out);
int helper_convert(const HelperLaunch& launch, const char* input, const char* output,
                   const char* format, const char* const* options, KrvFn progress, void* context);
HelperSession* helper_start(const HelperLaunch& launch, const char* input, const char* output,
                            const char* format, const char* const* options);

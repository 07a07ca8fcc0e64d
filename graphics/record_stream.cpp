// The record stream and the reread buffer.
#include "graphics/record_stream.h"

#include <algorithm>
#include <cstring>

#include "graphics/format.h"
#include "graphics/geometry.h"
#include "graphics/graphics_state.h"
#include "graphics/record_stream_state.h"
#include "runtime/gfx_files.h"
#include "runtime/runtime.h"
#include "runtime/saturate.h"

namespace {

// The reread queue, pending bytes, path store and end-of-input mark are all reached through this
// reference, so a change made by one function below is seen by the others.
RecordStreamState& rs() {
    return record_stream_state();
}

// Takes one byte from the input alone and never looks at the reread queue; callers drain the queue
// first. Any answer outside 0 to 255 sets input_ended, after which neither reader is asked again.
int read_input_byte(RecordStreamState& state) {
    if (state.input_ended) {
        return -1;
    }
    int byte;
    // The block reader, when installed, wins over byte_reader, so single-byte and block reads draw
    // on the same source and stay in step.
    if (state.block_reader != nullptr) {
        std::uint8_t one;
        byte = state.block_reader(&one, 1) == 1 ? one : -1;
    } else {
        byte = state.byte_reader ? state.byte_reader() : read_hex_byte();
    }
    if (byte < 0 || byte > 0xFF) {
        state.input_ended = true;
        return -1;
    }
    return byte;
}

// Up to n next bytes of the stream into out, as n calls of read_stream_byte would give
// them; fewer only when the input has ended.
int read_stream_bytes(RecordStreamState& state, std::uint8_t* out, int n) {
    int got = 0;
    // Queued bytes go first, even when the input has already ended, so committed records can still
    // be read to their last byte.
    while (got < n && !state.reread_queue.empty()) {
        out[got++] = state.reread_queue.front();
        state.reread_queue.pop_front();
    }
    if (got == n || state.input_ended) {
        return got;
    }
    if (state.block_reader != nullptr) {
        got += state.block_reader(out + got, n - got);
        // A short block counts as the end of the input, just as a -1 does on the byte path.
        if (got < n) {
            state.input_ended = true;
        }
        return got;
    }
    for (; got < n; ++got) {
        const int byte = read_input_byte(state);
        if (byte < 0) {
            break;
        }
        out[got] = static_cast<std::uint8_t>(byte);
    }
    return got;
}

// Nothing more to read: no committed record bytes wait and the input has ended.
bool stream_exhausted(const RecordStreamState& state) {
    // input_ended is set only by a read that came up short. False therefore does not promise
    // another byte, and readers must still check what they got.
    return state.reread_queue.empty() && state.input_ended;
}

bool stream_exhausted() {
    return stream_exhausted(rs());
}

// Copies the bit pattern rather than converting the number: 0x3FF0000000000000 becomes 1.0.
double real_from_bits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

using ByteSink = void (*)(int byte);

// Low byte first: 0x1234 reaches the sink as 0x34, then 0x12. The sink decides whether the bytes
// land in the pending records or in the path store.
void put_u16(ByteSink sink, std::uint32_t bits) {
    sink(static_cast<int>(bits & 0xFF));
    sink(static_cast<int>((bits >> 8) & 0xFF));
}

void put_8_bytes(ByteSink sink, const std::array<std::uint8_t, 8>& bytes) {
    for (std::uint8_t byte : bytes) {
        sink(byte);
    }
}

// Little-endian; bytes past the end of the input read as 0xFF (-1 & 0xFF).
std::uint64_t read_raw_field(int size) {
    std::uint8_t bytes[8];
    const int got = read_stream_bytes(rs(), bytes, size);
    std::uint64_t value = 0;
    // Size must not exceed 8. With bytes 0x34 0x12 a u16 gives 0x1234; if the input ends after
    // 0x34 it gives 0xFF34.
    for (int i = 0; i < size; ++i) {
        value |= static_cast<std::uint64_t>(i < got ? bytes[i] : 0xFF) << (8 * i);
    }
    return value;
}

std::uint32_t read_raw_unsigned(int bytes) {
    return static_cast<std::uint32_t>(read_raw_field(bytes));
}

} // namespace

void open_record_stream(ByteReader reader) {
    RecordStreamState& state = rs();
    // The graphics filter's own input also hands out blocks: taken that way, a field
    // costs one call instead of one per byte.
    auto* plain = reader.target<int (*)()>();
    // The block path is chosen only when the reader holds the plain function pointer
    // get_input_byte; a lambda around it takes the byte path. The check must come before the move
    // below, because plain points into reader.
    state.block_reader = plain != nullptr && *plain == get_input_byte ? get_input_bytes : nullptr;
    state.byte_reader = std::move(reader);
    state.input_ended = false;
    state.body_cut_short = false;
    state.reread_queue.clear();
    state.pending.clear();
}

// Drops unread, uncommitted and path bytes but leaves input_ended as it was, so stream_input_ended
// still answers after closing. The next open clears the mark.
void close_record_stream() {
    RecordStreamState& state = rs();
    state.reread_queue.clear();
    state.pending.clear();
    state.path_points.clear();
}

int read_stream_byte() {
    RecordStreamState& state = rs();
    if (!state.reread_queue.empty()) {
        const int byte = state.reread_queue.front();
        state.reread_queue.pop_front();
        return byte;
    }
    return read_input_byte(state);
}

namespace {

int hex_digit(int character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    return -1;
}

} // namespace

int read_hex_byte() {
    const int first = stream_get();
    if (first == -1 || first == 0x1F) {
        return -1;
    }
    // The pair "4A" gives 4 * 16 + 10 = 74. An end of stream at the second character also turns
    // into -1 in hex_digit, so it needs no test of its own.
    const int high = hex_digit(first);
    const int low = hex_digit(stream_get());
    // A cut or damaged pair ends the input rather than inventing a byte.
    if (high < 0 || low < 0) {
        return -1;
    }
    return high * 16 + low;
}

bool stream_input_ended() {
    return rs().input_ended;
}

int read_record_u8() {
    // The mask turns the -1 of an ended input into 255, so a caller that must tell the two apart
    // has to ask stream_input_ended.
    return read_stream_byte() & 0xFF;
}

std::uint32_t read_record_u16() {
    return read_raw_unsigned(2);
}

std::int32_t read_record_s16() {
    // Narrowing to 16 bits before widening carries the sign over: 0xFFFE reads as -2.
    return static_cast<std::int16_t>(read_raw_unsigned(2));
}

std::uint32_t read_record_u24() {
    return read_raw_unsigned(3);
}

std::uint32_t read_record_u32() {
    return read_raw_unsigned(4);
}

std::array<std::uint8_t, 8> read_record_8_bytes() {
    std::array<std::uint8_t, 8> bytes{};
    const std::uint64_t value = read_raw_field(8);
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

double bytes_to_real(const std::array<std::uint8_t, 8>& bytes) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return real_from_bits(bits);
}

int read_record_code() {
    return static_cast<int>(read_record_u16());
}

// A first byte other than kLengthEscape is the length itself. After the escape comes a u16, which
// is the length unless kLongLengthFlag is set in it; then a second u16 is read and the two are
// combined.
std::int32_t read_record_length() {
    const int first = read_record_u8();
    if (first != kLengthEscape) {
        return first;
    }
    const std::uint32_t word = read_record_u16();
    if ((word & kLongLengthFlag) == 0) {
        return static_cast<std::int32_t>(word);
    }
    return static_cast<std::int32_t>(combine_long_length(word, read_record_u16()));
}

// Works in blocks of at most 4096, so 10000 bytes go as 4096, 4096 and 1808. Zero or a negative n
// does nothing. Queued reread bytes are dropped first, and consumed is not updated here.
void skip_record_bytes(std::int64_t n) {
    RecordStreamState& state = rs();
    std::uint8_t scratch[4096];
    while (n > 0) {
        const int want = static_cast<int>(std::min<std::int64_t>(n, sizeof scratch));
        if (read_stream_bytes(state, scratch, want) < want) {
            return;
        }
        n -= want;
    }
}

namespace {

// The next size bytes of the current body, or false when the body or the input does
// not hold them (the bytes taken still count as consumed).
bool read_body_block(int size, std::uint8_t* bytes) {
    ReaderState& reader = graphics_state().reader;
    RecordStreamState& state = rs();
    // The length is tested before anything is taken, so a field that does not fit leaves both the
    // stream and consumed untouched. With 3 bytes left, a 4-byte field fails and the 3 bytes stay
    // for skipping.
    if (reader.record_length - reader.consumed < size || stream_exhausted(state)) {
        state.body_cut_short = true;
        return false;
    }
    const int got = read_stream_bytes(state, bytes, size);
    // The input can still end inside a field that the record length allows. The bytes already
    // taken are added to consumed, so it keeps matching the stream position.
    if (got < size) {
        reader.consumed += got;
        state.body_cut_short = true;
        return false;
    }
    reader.consumed += size;
    return true;
}

std::uint64_t little_endian(const std::uint8_t* bytes, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return value;
}

// Reads a little-endian field of the given size from the current body, or nothing when
// the body does not hold it.
bool read_body_field(int size, std::uint64_t& value) {
    std::uint8_t bytes[8];
    value = 0;
    if (!read_body_block(size, bytes)) {
        return false;
    }
    value = little_endian(bytes, size);
    return true;
}

std::uint32_t read_body_unsigned(int size) {
    std::uint64_t value;
    // The result can be ignored because read_body_field sets value to 0 before it tries to read.
    read_body_field(size, value);
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::uint32_t read_body_u8() {
    return read_body_unsigned(1);
}

std::uint32_t read_body_u16() {
    return read_body_unsigned(2);
}

std::int32_t read_body_s16() {
    return static_cast<std::int16_t>(read_body_unsigned(2));
}

std::uint32_t read_body_u24() {
    return read_body_unsigned(3);
}

std::uint32_t read_body_u32() {
    return read_body_unsigned(4);
}

double read_body_real() {
    std::uint64_t bits;
    return read_body_field(8, bits) ? real_from_bits(bits) : 0.0;
}

bool read_body_s16_pair(std::int32_t& first, std::int32_t& second) {
    std::uint8_t bytes[4];
    // One check covers both halves, so either both values are read or both are 0; the first is
    // never kept without the second.
    if (!read_body_block(4, bytes)) {
        first = 0;
        second = 0;
        return false;
    }
    first = static_cast<std::int16_t>(little_endian(bytes, 2));
    second = static_cast<std::int16_t>(little_endian(bytes + 2, 2));
    return true;
}

bool read_body_real_pair(double& first, double& second) {
    std::uint8_t bytes[16];
    if (!read_body_block(16, bytes)) {
        first = 0.0;
        second = 0.0;
        return false;
    }
    first = real_from_bits(little_endian(bytes, 8));
    second = real_from_bits(little_endian(bytes + 8, 8));
    return true;
}

std::int64_t body_bytes_left() {
    const ReaderState& reader = graphics_state().reader;
    const std::int64_t left = reader.record_length - reader.consumed;
    return left > 0 ? left : 0;
}

bool record_body_holds(std::int64_t bytes) {
    // This compares against the declared length and the known end of input only, so a following
    // read can still come up short and must be judged by record_cut_short.
    return body_bytes_left() >= bytes && !stream_exhausted();
}

bool record_cut_short() {
    return rs().body_cut_short;
}

void begin_record_body() {
    rs().body_cut_short = false;
}

namespace {

// Up to n next bytes of the current body for the row decoder into out, fewer when the body
// or the input is used up; taken counts the bytes read.
int take_row_bytes(RecordStreamState& state, std::uint8_t* out, int n, std::int64_t available,
                   int& taken) {
    // taken is shared by all calls for one row, so available - taken is what the body still holds.
    // A request of 0 returns 0, which the caller's comparison accepts as complete.
    const int want = static_cast<int>(std::min<std::int64_t>(n, available - taken));
    if (want <= 0) {
        return 0;
    }
    const int got = read_stream_bytes(state, out, want);
    taken += got;
    return got;
}

} // namespace

int read_rle_row(std::uint8_t* row, int row_bytes) {
    ReaderState& reader = graphics_state().reader;
    RecordStreamState& state = rs();
    const std::int64_t available = reader.record_length - reader.consumed;
    if (available <= 0) {
        return 0;
    }
    int taken = 0;
    std::int64_t filled = 0;
    std::int64_t remaining = row_bytes;
    // Each pass takes at least a control byte or breaks, so zero-length runs cannot loop forever.
    // If the data stops early, the rest of row keeps its old contents.
    while (remaining > 0) {
        std::uint8_t control;
        if (take_row_bytes(state, &control, 1, available, taken) < 1) {
            break;
        }
        if (control >= kRleRepeatFlag) {
            const int run = control - kRleRepeatFlag;
            std::uint8_t value;
            if (take_row_bytes(state, &value, 1, available, taken) < 1) {
                break;
            }
            // A control byte of kRleRepeatFlag + 5 repeats the next byte 5 times. With 3 places
            // left in the row, 3 are stored, and remaining drops to -2, which ends the loop.
            for (int i = 0; i < run && filled < row_bytes; ++i) {
                row[filled++] = value;
            }
            remaining -= run;
        } else {
            // Bytes of the run beyond the row are read and dropped.
            const int stored =
                static_cast<int>(std::min<std::int64_t>(control, row_bytes - filled));
            // The size is enough because control is below kRleRepeatFlag in this branch. Reading
            // the surplus keeps the stream at the start of the next row's data.
            std::uint8_t dropped[kRleRepeatFlag];
            const int got = take_row_bytes(state, row + filled, stored, available, taken);
            filled += got;
            if (got < stored || take_row_bytes(state, dropped, control - stored, available, taken) <
                                    control - stored) {
                break;
            }
            remaining -= control;
        }
    }
    reader.consumed += taken;
    return taken;
}

void write_record_byte(int b) {
    // Bytes collect in pending, apart from the queue being read, so a converter can write while
    // its own input record is still being read.
    rs().pending.push_back(static_cast<std::uint8_t>(b));
}

void write_record_u16(std::int64_t v) {
    v = saturate_to(v, -0x8000, 0xFFFF);
    put_u16(write_record_byte, static_cast<std::uint32_t>(v) & 0xFFFF);
}

void write_record_u24(std::int64_t v) {
    v = saturate_to(v, 0, 0xFFFFFF);
    // The low half is masked first because write_record_u16 would otherwise saturate it. 0x123456
    // is written as 0x56, 0x34, 0x12.
    write_record_u16(v & 0xFFFF);
    write_record_byte(static_cast<int>((v >> 16) & 0xFF));
}

void write_record_header(int code, std::uint32_t length) {
    // The mask keeps the code's low 16 bits, so the saturation in write_record_u16 never alters
    // it.
    write_record_u16(code & 0xFFFF);
    std::uint8_t bytes[kMaxLengthBytes];
    const int size = encode_record_length(length, bytes);
    for (int i = 0; i < size; ++i) {
        write_record_byte(bytes[i]);
    }
}

std::array<std::uint8_t, 8> real_to_bytes(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    std::array<std::uint8_t, 8> bytes{};
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    return bytes;
}

namespace {

bool writes_reals() {
    return effective_number_format(graphics_state().reader.number_format) == real_64;
}

bool client_uses_reals() {
    return graphics_state().reader.real_output == 1;
}

// One component of a point or scalar, converted as the number format and the client's
// real_output say; integer_16 values saturate to the field's range.
void put_component(ByteSink sink, std::int32_t& integer, double& real, std::int32_t low,
                   std::int32_t high) {
    // The point is changed as well as written, since the field the client does not use is
    // refreshed from the other. In integer_16 with real_output 1, a real x of 40000.7 sets int_x
    // to 40000, while the point's field is written as 32767; as a scalar it is written as 40000.
    if (writes_reals()) {
        if (!client_uses_reals()) {
            real = integer;
        }
        put_8_bytes(sink, real_to_bytes(real));
        return;
    }
    if (client_uses_reals()) {
        integer = trunc_to_i32(real);
    }
    put_u16(sink, static_cast<std::uint32_t>(saturate_to(integer, low, high)) & 0xFFFF);
}

void put_point(ByteSink sink, GraphicsPoint& point) {
    put_component(sink, point.int_x, point.real_x, -0x8000, 0x7FFF);
    put_component(sink, point.int_y, point.real_y, -0x8000, 0x7FFF);
}

} // namespace

void write_record_scalar(GraphicsPoint& point) {
    put_component(write_record_byte, point.int_x, point.real_x, 0, 0xFFFF);
}

void write_record_point(GraphicsPoint& point) {
    put_point(write_record_byte, point);
}

void commit_reread_records() {
    RecordStreamState& state = rs();
    // Inserting at the front keeps the written order: with C queued and A, B pending, the stream
    // then gives A, B, C.
    state.reread_queue.insert(state.reread_queue.begin(), state.pending.begin(),
                              state.pending.end());
    state.pending.clear();
}

void create_path_point_buffer() {
    // Creating and deleting both just empty the one shared store, so it can hold a single path at
    // a time.
    rs().path_points.clear();
}

void delete_path_point_buffer() {
    rs().path_points.clear();
}

void put_path_byte(int b) {
    rs().path_points.push_back(static_cast<std::uint8_t>(b));
}

void put_path_u16(std::uint32_t v) {
    put_u16(put_path_byte, v);
}

int get_path_byte() {
    auto& points = rs().path_points;
    if (points.empty()) {
        return -1;
    }
    const int byte = points.front();
    points.pop_front();
    return byte;
}

std::uint32_t get_path_u16() {
    // The bytes are popped in separate statements because the low one must come out first. An
    // empty store supplies 0xFF for each missing byte.
    const std::uint32_t low = static_cast<std::uint32_t>(get_path_byte()) & 0xFF;
    const std::uint32_t high = static_cast<std::uint32_t>(get_path_byte()) & 0xFF;
    return low | (high << 8);
}

std::array<std::uint8_t, 8> get_path_8_bytes() {
    std::array<std::uint8_t, 8> bytes{};
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(get_path_byte() & 0xFF);
    }
    return bytes;
}

void put_path_point(GraphicsPoint& point) {
    put_point(put_path_byte, point);
}

void get_path_point(GraphicsPoint& point) {
    // A stored point takes 16 bytes as reals and 4 as integers, with no mark to tell them apart.
    // The number format must therefore be the same as when put_path_point stored it, or later
    // points are read out of step.
    if (writes_reals()) {
        point.real_x = bytes_to_real(get_path_8_bytes());
        point.real_y = bytes_to_real(get_path_8_bytes());
        point.int_x = trunc_to_i32(point.real_x);
        point.int_y = trunc_to_i32(point.real_y);
        return;
    }
    point.int_x = static_cast<std::int16_t>(get_path_u16());
    point.int_y = static_cast<std::int16_t>(get_path_u16());
    if (client_uses_reals()) {
        point.real_x = point.int_x;
        point.real_y = point.int_y;
    }
}

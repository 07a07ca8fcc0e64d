// The record stream and the reread buffer.
#include "graphics/record_stream.h"

#include <cstring>

#include "graphics/format.h"
#include "shell/data_segment.h"

namespace {

RecordStreamState& rs() {
    return ds().record_stream;
}

int read_input_byte() {
    RecordStreamState& state = rs();
    if (state.input_ended) {
        return -1;
    }
    const int byte = state.byte_reader ? state.byte_reader() : read_hex_byte();
    if (byte < 0 || byte > 0xFF) {
        state.input_ended = true;
        return -1;
    }
    return byte;
}

std::uint32_t read_raw_unsigned(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= static_cast<std::uint32_t>(read_stream_byte() & 0xFF) << (8 * i);
    }
    return value;
}

} // namespace

void open_record_stream(ByteReader reader) {
    RecordStreamState& state = rs();
    state.byte_reader = std::move(reader);
    state.input_ended = false;
    state.reread_queue.clear();
    state.pending.clear();
}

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
    return read_input_byte();
}

int read_hex_byte() {
    // Not built yet: no hex input stream is available.
    return -1;
}

bool stream_input_ended() {
    return rs().input_ended;
}

int read_record_u8() {
    return read_stream_byte() & 0xFF;
}

std::uint32_t read_record_u16() {
    return read_raw_unsigned(2);
}

std::int32_t read_record_s16() {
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
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(read_stream_byte() & 0xFF);
    }
    return bytes;
}

double bytes_to_real(const std::array<std::uint8_t, 8>& bytes) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int read_record_code() {
    return static_cast<int>(read_record_u16());
}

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

void skip_record_bytes(std::int64_t n) {
    RecordStreamState& state = rs();
    for (; n > 0; --n) {
        if (state.reread_queue.empty() && state.input_ended) {
            return;
        }
        read_stream_byte();
    }
}

int read_rle_row(std::uint8_t*, int) {
    return 0;
}

void write_record_byte(int b) {
    rs().pending.push_back(static_cast<std::uint8_t>(b));
}

void write_record_u16(std::int64_t v) {
    if (v > 0xFFFF) {
        v = 0xFFFF;
    } else if (v < -0x8000) {
        v = -0x8000;
    }
    const auto bits = static_cast<std::uint32_t>(v) & 0xFFFF;
    write_record_byte(static_cast<int>(bits & 0xFF));
    write_record_byte(static_cast<int>(bits >> 8));
}

void write_record_u24(std::int64_t v) {
    if (v > 0xFFFFFF) {
        v = 0xFFFFFF;
    } else if (v < 0) {
        v = 0;
    }
    write_record_u16(v & 0xFFFF);
    write_record_byte(static_cast<int>((v >> 16) & 0xFF));
}

void write_record_header(int code, std::uint32_t length) {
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

void write_record_8_bytes(const std::array<std::uint8_t, 8>& bytes) {
    for (std::uint8_t byte : bytes) {
        write_record_byte(byte);
    }
}

void write_record_scalar(GraphicsPoint&) {}
void write_record_point(GraphicsPoint&) {}

void commit_reread_records() {
    RecordStreamState& state = rs();
    state.reread_queue.insert(state.reread_queue.begin(), state.pending.begin(),
                              state.pending.end());
    state.pending.clear();
}

void create_path_point_buffer() {
    rs().path_points.clear();
}

void delete_path_point_buffer() {
    rs().path_points.clear();
}

void put_path_byte(int b) {
    rs().path_points.push_back(static_cast<std::uint8_t>(b));
}

void put_path_u16(std::uint32_t v) {
    put_path_byte(static_cast<int>(v & 0xFF));
    put_path_byte(static_cast<int>((v >> 8) & 0xFF));
}

void put_path_8_bytes(const std::array<std::uint8_t, 8>& bytes) {
    for (std::uint8_t byte : bytes) {
        put_path_byte(byte);
    }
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

void put_path_point(GraphicsPoint&) {}
void get_path_point(GraphicsPoint&) {}

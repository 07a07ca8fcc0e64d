// Module state of the record stream and its reread buffer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// The client's byte source: the next input byte (0 to 255), or -1 at the end of the input.
// The PDF graphics writer passes get_input_byte.
using ByteReader = std::function<int()>;
// A byte reader's block form: up to count next bytes into out, fewer only at the end.
using BlockReader = int (*)(std::uint8_t* out, int count);

struct RecordStreamState {
    ByteReader byte_reader;             // empty: read_hex_byte
    BlockReader block_reader = nullptr; // the byte reader's block form, when it has one
    // Set once the byte reader has answered -1; it is not asked again after that.
    bool input_ended = false;
    // A body read of the current record found too few bytes.
    bool body_cut_short = false;
    // Records the converters wrote and committed, read before any further input.
    std::deque<std::uint8_t> reread_queue;
    // Bytes written since the last commit; the commit puts them in front of the queue.
    std::vector<std::uint8_t> pending;
    // The closed-path converter's point store, first in, first out.
    std::deque<std::uint8_t> path_points;
};

RecordStreamState& record_stream_state();

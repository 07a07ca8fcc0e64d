// Runs the 3-D model converter over a stream in a DataSegment of its own, into a memory
// sink that can be made to fail.
//
//   m3dtest::ModelRun run = m3dtest::convert_model(m3dtest::model_file(body));
//   EXPECT_EQ(run.code, 0);
//   auto records = m3dtest::decode_records(run.bytes);
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "model3d/model3d_state.h"

namespace m3dtest {

// A file in memory: writes overwrite from the position, seek moves it.
struct MemorySink {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    int writes = 0;
    std::vector<std::int32_t> write_sizes;
    // What write number n (from 1) of count bytes answers: the bytes it takes, 0 for
    // nothing, negative for an error. Unset: every write takes everything.
    std::function<std::int32_t(int write_number, std::int32_t count)> answer;
    bool seek_fails = false;

    GfxByteSink sink();
};

struct ModelRun {
    int code = 0; // 0, or the code the conversion ended with
    std::vector<std::uint8_t> bytes;
    int writes = 0;
    std::vector<std::int32_t> write_sizes;
    // The converter state after the run.
    std::vector<ViewRecord> views;
};

// A version-3 file (its preamble is passed over) through convert_3d_stream into memory.
ModelRun convert_model(const std::vector<std::uint8_t>& file, MemorySink sink = {});
// Runs what body does inside a fresh DataSegment with the writer on the memory sink and
// the stream source on the bytes; the writer is not finished (body flushes what it wants
// to see).
ModelRun run_in_converter(const std::vector<std::uint8_t>& stream,
                          const std::function<void()>& body, MemorySink sink = {});

} // namespace m3dtest

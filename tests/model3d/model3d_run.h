// Runs the 3-D model converter over a stream in a DataSegment of its own, writing its
// temporary file through the file layer into an in-memory host file system that can be
// made to fail.
//
//   ModelRun run = convert_model(m3dtest::model_file(body));
//   EXPECT_EQ(run.code, 0);
//   auto records = m3dtest::decode_records(run.bytes);
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "model3d/model3d_state.h"
#include "tests/shell/fake_host_files.h"

struct WriteFaults {
    int writes_before_failure = -1; // the host's writes after this many take nothing
    std::int32_t max_write = std::numeric_limits<std::int32_t>::max(); // bytes per host write
    bool seek_fails = false;
};

struct ModelRun {
    int code = 0;                    // 0, or the code the conversion ended with
    std::vector<std::uint8_t> bytes; // the temporary file as the run left it
    bool file_left = false;          // the temporary file still exists after the run's end
    std::vector<ViewRecord> views;   // the view list after the run
};

// A version-3 file (its preamble is passed over) through convert_3d_stream.
ModelRun convert_model(const std::vector<std::uint8_t>& file, WriteFaults faults = {});
// Runs body with the writer open on a new temporary file and the stream source on the
// bytes; the writer is not finished (body flushes what it wants to see). The host's files
// are visible to body through host().
ModelRun run_in_converter(const std::vector<std::uint8_t>& stream,
                          const std::function<void()>& body, WriteFaults faults = {});
// The host file system of the run in progress.
FakeHostFiles& host();
// The bytes of the temporary file of the run in progress.
std::vector<std::uint8_t> temporary_file_bytes();

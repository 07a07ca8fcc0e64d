/*
 * Drives the 3-D converter entirely in memory. run_in_converter sets up a fresh data segment,
 * points the writer at a MemorySink and the stream source at a byte vector, runs the body, then
 * copies the sink's contents and the view list into a ModelRun. A ConversionExit thrown on the way
 * becomes the run's code, and what was written before it is still returned.
 */
#include "tests/support/model3d_run.h"

#include <memory>

#include "model3d/model3d.h"
#include "shell/data_segment.h"
#include "shell/shell.h"

namespace m3dtest {

namespace {

// Comes to 49 bytes: a 60-byte file leaves 11 for the stream, and a file shorter than 49 is passed
// whole.
constexpr std::size_t kPreambleSize = 3 + 3 + 43;

} // namespace

GfxByteSink MemorySink::sink() {
    GfxByteSink out;
    // Both callbacks capture this, so the MemorySink must outlive the writer's use of them.
    out.write = [this](const std::uint8_t* data, std::int32_t count) -> std::int32_t {
        ++writes;
        const std::int32_t result = answer ? answer(writes, count) : count;
        if (result <= 0) {
            return result;
        }
        // A short answer stores only that much: 40 for a count of 100 copies 40 bytes and advances
        // by 40.
        const std::int32_t take = result < count ? result : count;
        write_sizes.push_back(take);
        if (bytes.size() < position + static_cast<std::size_t>(take)) {
            bytes.resize(position + static_cast<std::size_t>(take));
        }
        std::copy(data, data + take, bytes.begin() + static_cast<long>(position));
        position += static_cast<std::size_t>(take);
        return take;
    };
    out.seek = [this](std::int64_t offset) -> std::int64_t {
        if (seek_fails) {
            return -1;
        }
        position = static_cast<std::size_t>(offset);
        return offset;
    };
    return out;
}

ModelRun run_in_converter(const std::vector<std::uint8_t>& stream,
                          const std::function<void()>& body, MemorySink sink) {
    auto segment = std::make_unique<DataSegment>();
    DsScope scope(*segment);
    ModelRun run;
    std::size_t next = 0;
    try {
        open_3d_output_sink(sink.sink());
        set_3d_stream_source(
            [&stream, &next]() -> int { return next < stream.size() ? stream[next++] : -1; });
        body();
    } catch (const ConversionExit& exit) {
        run.code = exit.code;
    }
    run.bytes = sink.bytes;
    run.writes = sink.writes;
    run.write_sizes = sink.write_sizes;
    run.views = model3d_state().view_list;
    return run;
}

ModelRun convert_model(const std::vector<std::uint8_t>& file, MemorySink sink) {
    const std::size_t skip = file.size() >= kPreambleSize ? kPreambleSize : 0;
    const std::vector<std::uint8_t> stream(file.begin() + static_cast<long>(skip), file.end());
    return run_in_converter(
        stream, [] { convert_3d_stream(); }, std::move(sink));
}

} // namespace m3dtest

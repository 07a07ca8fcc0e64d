// The output sink: what every target receives, byte for byte and at the right offsets,
// across buffer boundaries; patches in a file; a failed write; a closed sink.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/output_sink.h"
#include "tests/runtime/runtime_fixture.h"

namespace {

using rt::RuntimeTest;

std::string pattern(std::size_t size, int salt) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(salt) + i / 251) & 0xFF);
    return bytes;
}

// Runs of these sizes, put one after the other into a sink of kCapacity bytes: below,
// at and beyond the capacity, single bytes and formatted numbers in between.
constexpr std::size_t kCapacity = 100;
const std::vector<std::size_t> kRuns = {1, 99, 0, 100, 3, 250, 1, 64, 1000, 37, 100, 2};

// Puts the runs into the sink and returns what the target must hold.
std::string put_runs(OutputSink& sink, std::int64_t start = 0) {
    std::string expected;
    int salt = 0;
    for (std::size_t n : kRuns) {
        const std::string run = pattern(n, ++salt);
        EXPECT_EQ(sink.position(), start + static_cast<std::int64_t>(expected.size()));
        sink.put(run);
        expected += run;
        sink.put(static_cast<std::uint8_t>('|'));
        expected += '|';
        std::uint8_t* room = sink.reserve(OutputSink::kMaxReserve);
        room[0] = '4';
        room[1] = '2';
        sink.commit(2);
        expected += "42";
    }
    EXPECT_EQ(sink.position(), start + static_cast<std::int64_t>(expected.size()));
    return expected;
}

class OutputSinkTest : public RuntimeTest {};

TEST_F(OutputSinkTest, EveryTargetReceivesTheBytesInOrder) {
    {
        std::vector<std::uint8_t> memory = {'>'};
        OutputSink sink;
        sink.open_memory(memory, kCapacity);
        const std::string expected = put_runs(sink, 1);
        sink.close();
        EXPECT_EQ(std::string(memory.begin(), memory.end()), ">" + expected);
    }
    {
        const std::string path = dir.file("out.bin");
        const int handle = file_open(path.c_str(), 2, 2);
        ASSERT_GE(handle, 0);
        OutputSink sink;
        sink.open_file(
            handle, [](int code) { exit_conversion(code); }, kCapacity);
        const std::string expected = put_runs(sink);
        sink.close();
        file_close(handle);
        EXPECT_EQ(rt::read_file(path), expected);
    }
    {
        const int slot = vstream_create(4096);
        ASSERT_GE(slot, 0);
        OutputSink sink;
        sink.open_vstream(slot, kCapacity);
        const std::string expected = put_runs(sink);
        sink.close();
        std::string got;
        for (int byte = vstream_read(slot); byte != -1; byte = vstream_read(slot))
            got += static_cast<char>(byte);
        EXPECT_EQ(got, expected);
        vstream_delete(slot);
    }
}

TEST_F(OutputSinkTest, SeekPatchesAFileAndPositionsFollow) {
    const std::string path = dir.file("out.bin");
    const int handle = file_open(path.c_str(), 2, 2);
    OutputSink sink;
    sink.open_file(
        handle, [](int code) { exit_conversion(code); }, kCapacity);
    std::string expected = pattern(350, 1);
    sink.put(expected);
    const std::int64_t end = sink.position();
    sink.seek(120);
    EXPECT_EQ(sink.position(), 120);
    sink.put(std::string_view("0000000042"));
    expected.replace(120, 10, "0000000042");
    sink.seek(end);
    sink.put(std::string_view("%%EOF"));
    expected += "%%EOF";
    EXPECT_EQ(sink.position(), static_cast<std::int64_t>(expected.size()));
    sink.close();
    file_close(handle);
    EXPECT_EQ(rt::read_file(path), expected);
}

TEST_F(OutputSinkTest, AFailedWriteReportsItsCodeOnceAndDropsTheBuffer) {
    const struct {
        int write_result;
        int code;
    } cases[] = {{-1, 4}, {0, 10}};
    for (const auto& c : cases) {
        rt::FakeIfs host;
        host.install();
        host.fail_write_at = 1;
        host.write_fault_result = c.write_result;
        const int handle = file_open("out.bin", 2, 2);
        OutputSink sink;
        sink.open_file(
            handle, [](int code) { exit_conversion(code); }, kCapacity);
        sink.put(pattern(kCapacity, 3));
        EXPECT_EQ(rt::exit_code([&] { sink.put(static_cast<std::uint8_t>('x')); }), c.code);
        // The failed bytes are gone, and so is the byte that found the buffer full: the
        // next flush writes only what came after them.
        sink.put(static_cast<std::uint8_t>('y'));
        sink.close();
        EXPECT_EQ(host.files["out.bin"].bytes, "y") << c.write_result;
        file_close(handle);
    }
}

TEST_F(OutputSinkTest, AClosedSinkTakesNothing) {
    std::vector<std::uint8_t> memory;
    OutputSink sink;
    sink.open_memory(memory, kCapacity);
    sink.put(std::string_view("kept"));
    sink.close();
    EXPECT_FALSE(sink.is_open());
    sink.put(pattern(500, 1));
    sink.put(static_cast<std::uint8_t>('z'));
    sink.reserve(OutputSink::kMaxReserve)[0] = 'q';
    sink.commit(1);
    sink.flush();
    EXPECT_EQ(std::string(memory.begin(), memory.end()), "kept");

    sink.open_memory(memory, kCapacity);
    sink.put(std::string_view("lost"));
    sink.discard();
    EXPECT_EQ(std::string(memory.begin(), memory.end()), "kept");
}

} // namespace

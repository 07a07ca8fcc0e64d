/*
 * Runs converter code against an in-memory host and gathers what it left behind. convert_model
 * drops the preamble and hands the rest to run_in_converter, which installs a fresh data segment
 * and host, opens the temporary file, sets the byte source and calls the body. A ConversionExit
 * becomes the run's code, and the results are copied before the files are closed and the previous
 * host is put back.
 */
#include "tests/model3d/model3d_run.h"

#include <memory>

#include "model3d/model3d.h"
#include "shell/data_segment.h"
#include "shell/shell.h"

namespace {

constexpr std::size_t kPreambleSize = 3 + 3 + 43;
constexpr char kTemporaryName[] = "QZ000001.TMP";

} // namespace

FakeHostFiles& host() {
    return *plain_fake_host();
}

std::vector<std::uint8_t> temporary_file_bytes() {
    const std::string& text = host().files[kTemporaryName];
    return {text.begin(), text.end()};
}

ModelRun run_in_converter(const std::vector<std::uint8_t>& stream,
                          const std::function<void()>& body, WriteFaults faults) {
    auto segment = std::make_unique<DataSegment>();
    DsScope scope(*segment);
    FakeHostFiles files;
    files.writes_before_failure = faults.writes_before_failure;
    files.max_write = faults.max_write;
    files.seek_fails = faults.seek_fails;
    FakeHostFiles* saved = plain_fake_host();
    plain_fake_host() = &files;
    const std::vector<KrvFn> table = files.table(false);
    reset_file_registry();
    for (std::size_t i = 0; i < 8 && table[i] != nullptr; ++i) {
        ds().files.ifs[i] = table[i];
        ds().files.ifs_set = true;
    }
    ModelRun run;
    std::size_t next = 0;
    try {
        files.files[kTemporaryName] = "";
        open_3d_output(kTemporaryName);
        // Past the last byte the source returns -1 on every further call and next stays put.
        set_3d_stream_source(
            [&stream, &next]() -> int { return next < stream.size() ? stream[next++] : -1; });
        body();
    } catch (const ConversionExit& exit) {
        run.code = exit.code;
    }
    // Must come before the old host is restored, because temporary_file_bytes reads through
    // host().
    run.bytes = temporary_file_bytes();
    run.views = model3d_state().view_list;
    // The end of a conversion, as the entry runs it.
    close_all_files();
    run.file_left = files.files.count(kTemporaryName) != 0;
    plain_fake_host() = saved;
    return run;
}

ModelRun convert_model(const std::vector<std::uint8_t>& file, WriteFaults faults) {
    // A file shorter than 49 bytes is passed on whole, so begin() + skip cannot run past its end.
    const std::size_t skip = file.size() >= kPreambleSize ? kPreambleSize : 0;
    const std::vector<std::uint8_t> stream(file.begin() + static_cast<long>(skip), file.end());
    return run_in_converter(
        stream, [] { convert_3d_stream(); }, faults);
}

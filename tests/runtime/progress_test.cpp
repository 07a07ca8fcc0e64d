// Progress: the percentages the host sees, option N, and cancelling with -1.
#include <sys/stat.h>

#include "tests/runtime/runtime_fixture.h"

namespace {

using rt::RuntimeTest;

// What the host's callback saw, with the number of bytes counted at each report.
struct Recorder {
    std::vector<int> percents;
    std::vector<std::uint32_t> at_byte;
    std::uint32_t bytes = 0;
    std::vector<std::int32_t> answers; // answer for report i; 0 when beyond
    void* context_seen = nullptr;
    // Both callbacks append the percent before they call this, so the current report's index is
    // the size less one. With answers {0, 0, 0, -1} the reports of 0, 2 and 4 get 0 and the report
    // of 6 gets -1.
    std::int32_t answer() {
        const std::size_t i = percents.size() - 1;
        return i < answers.size() ? answers[i] : 0;
    }
};

// The callback without a context has no argument to find its recorder by.
Recorder* g_plain_recorder = nullptr;

std::int32_t plain_callback(std::int32_t percent) {
    Recorder& r = *g_plain_recorder;
    r.percents.push_back(percent);
    r.at_byte.push_back(r.bytes);
    return r.answer();
}

std::int32_t context_callback(void* context, std::int32_t percent) {
    Recorder& r = *static_cast<Recorder*>(context);
    r.context_seen = context;
    r.percents.push_back(percent);
    r.at_byte.push_back(r.bytes);
    return r.answer();
}

std::vector<int> full_sequence() {
    std::vector<int> all;
    for (int p = 0; p <= 100; p += 2) {
        all.push_back(p);
    }
    return all;
}

// Counts bytes as an input reader does.
void read_bytes(Recorder& r, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // The byte is counted before the runtime hears of it, so a report made inside
        // progress_count_byte already includes it: with 1000 bytes, 2 percent is recorded at byte
        // 20, not 19.
        ++r.bytes;
        progress_count_byte();
    }
}

class ProgressTest : public RuntimeTest {
  protected:
    void use_plain(Recorder& r) {
        g_plain_recorder = &r;
        ds().shell.progress = reinterpret_cast<KrvFn>(&plain_callback);
        ds().shell.context = nullptr;
    }
    void use_context(Recorder& r) {
        ds().shell.progress = reinterpret_cast<KrvFn>(&context_callback);
        ds().shell.context = &r;
    }
};

TEST_F(ProgressTest, WholeInputGivesEveryEvenPercent) {
    const struct {
        const char* what;
        std::uint32_t size;
        bool with_context;
    } cases[] = {{"1000 bytes", 1000, false},
                 {"1000 bytes, context", 1000, true},
                 {"not a multiple of 100", 1234, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own data segment, so no callback or count carries over. The scope must
        // be in place before use_plain or use_context, which write to the current segment.
        DataSegment fresh_case;
        DsScope case_scope(fresh_case);
        Recorder r;
        c.with_context ? use_context(r) : use_plain(r);
        progress_init(c.size, 1, 1);
        read_bytes(r, c.size);
        progress_done();
        EXPECT_EQ(r.percents, full_sequence());
        // The division drops the remainder: 1234 bytes give steps of 12, so 2 percent comes at
        // byte 24 and 98 percent at byte 1176. The loop leaves out the last report, the 100 that
        // progress_done makes after the whole input.
        const std::uint32_t per_step = c.size / 100;
        // 0 before any byte, then 2 after two steps, ... 98 after 98 steps, 100 at the end.
        for (std::size_t i = 0; i < r.at_byte.size() - 1; ++i) {
            EXPECT_EQ(r.at_byte[i], per_step * 2 * i) << "report " << i;
        }
        EXPECT_EQ(r.context_seen, c.with_context ? &r : nullptr);
    }
}

TEST_F(ProgressTest, EmptyInputStepsAtEveryByte) {
    Recorder r;
    use_plain(r);
    progress_init(0, 1, 1);
    // With a size of 0 each byte is one step, so 98 bytes give the report of 0 and the 49 even
    // values from 2 to 98: 50 reports.
    read_bytes(r, 98);
    ASSERT_EQ(r.percents.size(), 50u);
    EXPECT_EQ(r.percents.back(), 98);
    EXPECT_EQ(r.at_byte.back(), 98u);
    read_bytes(r, 500); // steps 99 and 100, then nothing
    EXPECT_EQ(r.percents.size(), 50u);
    progress_done();
    EXPECT_EQ(r.percents, full_sequence());
}

TEST_F(ProgressTest, DoneAfterPartOfTheInputReportsTheRest) {
    Recorder r;
    use_plain(r);
    progress_init(1000, 1, 1);
    read_bytes(r, 300);
    ASSERT_EQ(r.percents.back(), 30);
    // Byte 300 brought the report of 30; this one call must make the remaining 35, from 32 to 100,
    // with none skipped or repeated.
    progress_done();
    EXPECT_EQ(r.percents, full_sequence());
}

TEST_F(ProgressTest, OptionNSilencesEveryReport) {
    Recorder r;
    // This answer would cancel at the first report, so a run that returns shows that the callback
    // was not asked.
    r.answers = {-1};
    use_plain(r);
    ds().options.flags = 1 | 0x80;
    EXPECT_EQ(rt::exit_code([&] {
                  progress_init(1000, 1, 2);
                  read_bytes(r, 1000);
                  progress_done();
              }),
              -1);
    EXPECT_TRUE(r.percents.empty());
}

TEST_F(ProgressTest, NoCallbackIsNoReport) {
    progress_init(100, 1, 1);
    EXPECT_EQ(rt::exit_code([] {
                  for (int i = 0; i < 100; ++i) {
                      progress_count_byte();
                  }
                  progress_done();
              }),
              -1);
}

TEST_F(ProgressTest, OnlyMinusOneCancels) {
    const struct {
        std::int32_t answer;
        int code;
    } cases[] = {{-1, RC_CANCELLED}, {-2, -1}, {1, -1}, {100, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        DataSegment fresh_case;
        DsScope case_scope(fresh_case);
        Recorder r;
        // 60 answers outnumber the 51 reports, so the default of 0 never stands in for the value
        // under test.
        r.answers.assign(60, c.answer);
        use_context(r);
        EXPECT_EQ(rt::exit_code([&] {
                      progress_init(1000, 1, 1);
                      read_bytes(r, 1000);
                      progress_done();
                  }),
                  c.code);
        // A cancel comes at the report of 0, inside progress_init, and leaves one entry.
        EXPECT_EQ(r.percents.size(), c.code == -1 ? 51u : 1u);
    }
}

TEST_F(ProgressTest, CancelAtALaterReportStopsThere) {
    Recorder r;
    r.answers = {0, 0, 0, -1};
    use_plain(r);
    progress_init(1000, 1, 1);
    EXPECT_EQ(rt::exit_code([&] { read_bytes(r, 1000); }), RC_CANCELLED);
    EXPECT_EQ(r.percents, (std::vector<int>{0, 2, 4, 6}));
    // The exit leaves read_bytes in the middle of its loop: 6 percent is six steps of 10 bytes, so
    // the count stands at 60.
    EXPECT_EQ(r.bytes, 60u);
}

// A cancel goes through the error exit: the intermediate file is deleted, and the output
// too in output-deletion mode 2.
TEST_F(ProgressTest, CancelDeletesTheOutputOnlyInModeTwo) {
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        DataSegment fresh_case;
        DsScope case_scope(fresh_case);
        const std::string input = dir.file("input.tmp");
        const std::string output = dir.file("output.pdf");
        rt::write_file(input, "intermediate");
        rt::write_file(output, "partial output");
        Recorder r;
        r.answers = {-1};
        ASSERT_EQ(build_filter_arguments(input.c_str(), output.c_str(), "", nullptr,
                                         reinterpret_cast<KrvFn>(&context_callback), nullptr,
                                         nullptr, &r),
                  0);
        ArgumentVector& args = ds().shell.arguments;
        // The runtime learns the two file names through the argument vector, so the arguments must
        // be parsed before the cancel for the error exit to find what to delete.
        parse_arguments(args.argc - 2, args.argv.data() + 2);
        // progress_init reports 0 at once and gets -1, so the exit comes before any byte is read.
        EXPECT_EQ(rt::exit_code([&] { progress_init(file_size(input.c_str()), 1, mode); }),
                  RC_CANCELLED);
        struct stat info;
        EXPECT_NE(stat(input.c_str(), &info), 0) << "the intermediate file survived";
        EXPECT_EQ(stat(output.c_str(), &info) == 0, mode == 1);
        std::remove(output.c_str());
    }
}

} // namespace

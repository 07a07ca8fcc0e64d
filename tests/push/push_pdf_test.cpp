// The PDF-graphics library pushed block by block gives the bytes of its one-shot
// conversion, in the library and in the helper program; the output passes qpdf and
// renders. Each host runs in a child process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "shell/krv.h"
#include "tests/push/push_support.h"
#include "tests/support/graphics_builder.h"

namespace {

using pushtest::Watchdog;

struct Picture {
    const char* name;
    std::string bytes;
};

std::string as_string(const gfxtest::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The order matters: HelperGivesTheInLibraryBytes takes the entry at index 1, the 700 lines, and
// needs a picture that reports progress at least three times.
std::vector<Picture> pictures() {
    std::vector<Picture> list;
    list.push_back(
        {"example", pdftools::read_file(std::string(KRV_SOURCE_DIR) + "/examples/example.twg")});
    list.push_back({"700 lines", as_string(gfxtest::short_lines_file())});
    list.push_back({"empty picture", as_string(gfxtest::minimal_file())});
    return list;
}

// The largest size_t marks random sizes, so it cannot be mistaken for 0 (all at once) or for a
// real block size.
constexpr std::size_t kRandomBlocks = static_cast<std::size_t>(-1);

using StartFn = decltype(&StartKRVConverter);
using PutFn = decltype(&PutKRVTempBlock);
using StopFn = decltype(&StopKRVConverter);
using ConvertFn = decltype(&KRVto);

// The exports of the library, looked up at run time. load() must have returned an empty text
// before push() or convert is used. The handle is never closed, so the library and what it
// remembers of earlier conversions last as long as the process; that is why the tests use it
// inside child processes.
struct Library {
    StartFn start = nullptr;
    PutFn put = nullptr;
    StopFn stop = nullptr;
    ConvertFn convert = nullptr;

    std::string load(const std::string& path) {
        // RTLD_NOW makes an unresolved function fail here, with a text from dlerror, instead of in
        // the middle of a conversion.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            return std::string("dlopen: ") + dlerror();
        }
        start = reinterpret_cast<StartFn>(dlsym(handle, "StartKRVConverter"));
        put = reinterpret_cast<PutFn>(dlsym(handle, "PutKRVTempBlock"));
        stop = reinterpret_cast<StopFn>(dlsym(handle, "StopKRVConverter"));
        convert = reinterpret_cast<ConvertFn>(dlsym(handle, "KRVto"));
        return start && put && stop && convert ? "" : "missing exports";
    }

    // Pushes the data in blocks of the given size (0: all at once; kRandomBlocks: sizes
    // from 1 to 3000 bytes, drawn anew for each put); the session value.
    std::intptr_t push(const std::string& data, std::size_t block, bool final_empty_put,
                       const std::string& output) {
        // The input name is empty because the data comes through the puts. The tests read the
        // session value as 0 for a failed start, 1 for a push inside the library and anything else
        // for one delegated to the helper.
        std::intptr_t session = start("", output.c_str(), "", nullptr, nullptr);
        if (session == 0) {
            return 0;
        }
        // The fixed seed gives the same block sizes in each run, so a failure can be repeated.
        unsigned random = 12345;
        for (std::size_t at = 0; at < data.size();) {
            std::size_t step = block ? block : data.size();
            if (block == kRandomBlocks) {
                // The unsigned product wraps without harm. The upper 16 bits are used because the
                // low bits of such a generator repeat after short periods. Adding 1 keeps the step
                // above 0: a put of length 0 would signal the end, and the loop would not advance.
                random = random * 1103515245u + 12345u;
                step = 1 + (random >> 16) % 3000;
            }
            // The last block is cut to what is left: with blocks of 4096, data of 10000 bytes ends
            // with a put of 1808.
            step = std::min(step, data.size() - at);
            put(data.data() + at, static_cast<std::int32_t>(step), session);
            at += step;
        }
        if (final_empty_put) {
            put(data.data(), 0, session);
        }
        stop(session);
        return session;
    }
};

// The callback takes only a percent, so its list and its answer travel in globals. g_progress must
// point to a living vector before a conversion with record_progress starts.
std::vector<std::int32_t>* g_progress = nullptr;
bool g_cancel = false;

std::int32_t record_progress(std::int32_t percent) {
    g_progress->push_back(percent);
    return g_cancel ? -1 : 0;
}

class PushPdf : public testing::Test {
  protected:
    Watchdog watchdog{240};
    pdftools::TempDir dir;
    const std::string library = pdftools::filter_library("QPX612T");
};

// Push equals one-shot, whatever the block size and with or without the final put of
// length 0 (the graphics reader stops at the file's own end record).
TEST_F(PushPdf, PushGivesTheOneShotBytes) {
    struct Split {
        std::size_t block;
        bool final_empty_put;
    };
    const Split splits[] = {{1, true},
                            {7, false},
                            {4096, true},
                            {0, false},
                            {0, true},
                            {kRandomBlocks, true},
                            {kRandomBlocks, false}};
    for (const Picture& picture : pictures()) {
        SCOPED_TRACE(picture.name);
        pdftools::write_file(dir.file("in.twg"), picture.bytes);
        // The reference conversion gets the option DT while the pushes get no options; the bytes
        // are expected to be equal all the same.
        pdftools::ChildConversion one = pdftools::convert_in_child(library, dir.file("in.twg"),
                                                                   dir.file("one.pdf"), "", {"DT"});
        ASSERT_TRUE(one.completed) << one.message;
        ASSERT_EQ(one.code, RC_OK);
        const std::string expected = pdftools::read_file(dir.file("one.pdf"));
        EXPECT_TRUE(pdftools::qpdf_check(dir.file("one.pdf")));
        EXPECT_TRUE(pdftools::renders_cleanly(dir.file("one.pdf")));
        for (const Split& split : splits) {
            SCOPED_TRACE(testing::Message()
                         << "block " << split.block << (split.final_empty_put ? ", end put" : ""));
            const std::string out = dir.file("pushed.pdf");
            // A push that writes nothing must not be compared with the file of the split before.
            std::remove(out.c_str());
            // Each push needs a fresh process: after a first conversion the library delegates to
            // the helper, and the session value would no longer be 1.
            EXPECT_TRUE(pushtest::in_child([&]() -> std::string {
                Library lib;
                std::string problem = lib.load(library);
                if (!problem.empty()) {
                    return problem;
                }
                return lib.push(picture.bytes, split.block, split.final_empty_put, out) == 1
                           ? ""
                           : "the push did not run in the library";
            }));
            EXPECT_EQ(pdftools::read_file(out), expected);
        }
    }
}

// The second and third conversions and a push conversion of one host process run in the
// helper program and give the bytes and the progress of the first; the host's answer -1
// cancels a delegated conversion.
TEST_F(PushPdf, HelperGivesTheInLibraryBytes) {
    const std::string data = pictures()[1].bytes;
    pdftools::write_file(dir.file("in.twg"), data);
    // All conversions share this one child, and their order counts: the first runs in the library,
    // the later ones in the helper. Problems are gathered in the report, so one failure does not
    // hide the next.
    EXPECT_TRUE(pushtest::in_child([&]() -> std::string {
        Library lib;
        std::string problem = lib.load(library);
        if (!problem.empty()) {
            return problem;
        }
        const char* options[] = {"DT", nullptr};
        std::string report;
        std::vector<std::vector<std::int32_t>> progress(3);
        for (int i = 1; i <= 3; ++i) {
            std::string out = dir.file("out" + std::to_string(i) + ".pdf");
            g_progress = &progress[static_cast<std::size_t>(i - 1)];
            int code = lib.convert(dir.file("in.twg").c_str(), out.c_str(), "", options,
                                   reinterpret_cast<KrvFn>(&record_progress));
            if (code != RC_OK) {
                report +=
                    "conversion " + std::to_string(i) + " gave " + std::to_string(code) + "; ";
            }
        }
        // Without this check, three empty progress lists would count as equal below.
        if (progress[0].size() < 3 || progress[0].back() != 100) {
            report += "the in-library conversion reported little progress; ";
        }
        if (progress[1] != progress[0] || progress[2] != progress[0]) {
            report += "the delegated conversions reported other progress; ";
        }
        // An answer of -1 cancels a delegated conversion.
        std::vector<std::int32_t> cancelled;
        g_progress = &cancelled;
        g_cancel = true;
        int code = lib.convert(dir.file("in.twg").c_str(), dir.file("cancelled.pdf").c_str(), "",
                               options, reinterpret_cast<KrvFn>(&record_progress));
        g_cancel = false;
        // Exactly one report may arrive: the first is answered with -1, and none may follow it.
        if (code != RC_CANCELLED || cancelled.size() != 1) {
            report += "a cancel gave " + std::to_string(code) + " after " +
                      std::to_string(cancelled.size()) + " reports; ";
        }
        // g_cancel is false again by now, and the cancelled conversion must not keep this push
        // from working. Blocks of 1000 bytes fit into one chunk each.
        std::intptr_t session = lib.push(data, 1000, true, dir.file("pushed.pdf"));
        if (session == 0 || session == 1) {
            report += "the push was not delegated; ";
        }
        return report;
    }));
    const std::string first = pdftools::read_file(dir.file("out1.pdf"));
    EXPECT_TRUE(pdftools::qpdf_check(dir.file("out1.pdf")));
    EXPECT_TRUE(pdftools::renders_cleanly(dir.file("out1.pdf")));
    EXPECT_EQ(pdftools::read_file(dir.file("out2.pdf")), first);
    EXPECT_EQ(pdftools::read_file(dir.file("out3.pdf")), first);
    EXPECT_EQ(pdftools::read_file(dir.file("pushed.pdf")), first);
}

std::string* g_work_dir = nullptr;
int g_work_files_seen = -1; // work files beside the output when the helper was killed

std::int32_t kill_helper_midway(std::int32_t percent) {
    // Acts once, at the first report of 50 or more, because the counter leaves -1 here. The files
    // are counted before the kill, to show that there was something to clean up.
    if (percent >= 50 && g_work_files_seen < 0) {
        g_work_files_seen = 0;
        for (const std::string& name : pdftools::directory_entries(*g_work_dir)) {
            g_work_files_seen += name.starts_with("QZ") ? 1 : 0;
        }
        for (int pid : pushtest::child_pids()) {
            kill(pid, SIGKILL);
        }
    }
    // The answer is not -1, so the code the test gets comes from the helper's death and not from a
    // cancel.
    return 0;
}

// A helper killed in the middle of a conversion of many bitmaps gives 16, and the pixel
// work files its conversion had made beside the output are gone; the partial output is
// kept, as this filter keeps the output of any failed conversion.
TEST_F(PushPdf, KilledHelperLeavesNoWorkFiles) {
    gfxtest::GraphicsBuilder picture;
    picture.signature().picture_header_short(72, 0, 0, 500, 300);
    for (unsigned i = 0; i < 40; ++i) {
        std::vector<gfxtest::Bytes> rows;
        for (unsigned y = 0; y < 32; ++y) {
            gfxtest::Bytes row;
            for (unsigned x = 0; x < 32; ++x) {
                // The cast keeps the value modulo 256: the largest, 31 * 7 + 31 * 3 + 39 = 349, is
                // stored as 93. Adding i makes each of the 40 bitmaps different.
                row.push_back(static_cast<std::uint8_t>(x * 7 + y * 3 + i));
            }
            rows.push_back(row);
        }
        picture.record(20, picture.body().bitmap(32, 32, 72, 72, 8, rows));
    }
    picture.end();
    pdftools::write_file(dir.file("in.twg"), as_string(picture.bytes()));
    std::string work_dir = dir.path();
    EXPECT_TRUE(pushtest::in_child([&]() -> std::string {
        Library lib;
        std::string problem = lib.load(library);
        if (!problem.empty()) {
            return problem;
        }
        const char* options[] = {"DT", nullptr};
        // This conversion takes the turn inside the library, so that the next one runs in the
        // helper and there is a process to kill.
        if (lib.convert(dir.file("in.twg").c_str(), dir.file("out1.pdf").c_str(), "", options,
                        nullptr) != RC_OK) {
            return "the first conversion failed";
        }
        g_work_dir = &work_dir;
        int code = lib.convert(dir.file("in.twg").c_str(), dir.file("out2.pdf").c_str(), "",
                               options, reinterpret_cast<KrvFn>(&kill_helper_midway));
        std::string report;
        if (code != RC_HELPER_OR_MATH) {
            report += "the killed conversion gave " + std::to_string(code) + "; ";
        }
        // The value is -1 if no report reached 50 and 0 if no work file was there; in both cases
        // the listing at the end would prove nothing.
        if (g_work_files_seen <= 0) {
            report += "no work file existed when the helper was killed; ";
        }
        if (!pushtest::no_children_left()) {
            report += "the helper was not collected; ";
        }
        return report;
    }));
    // The exact list shows both results: no name with QZ is left, and the partial out2.pdf is
    // still there.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.twg", "out1.pdf", "out2.pdf"}));
}

} // namespace

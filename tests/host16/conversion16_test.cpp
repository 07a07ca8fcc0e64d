// One-shot and push conversions of the 16-bit-model PDF-graphics library through its C
// interface, as a host uses it: codes, progress in both callback forms, cancellation, put
// results, stops and the registry. Every conversion of this model runs in the library
// itself, so the tests run in one process; each checks that it leaves nothing behind.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sys16/sys16.h"
#include "tests/host16/host16_support.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/pdf_tools.h"

namespace {

using host16test::convert_bytes;
using host16test::leftovers;
using host16test::nothing_left;
using host16test::pictures;
using host16test::push_bytes;
using host16test::qpx612t16;

std::string example() {
    return pictures()[0].bytes;
}

// The 16-bit library's one-shot file is the 32-bit library's, and a valid PDF.
TEST(OneShot16, GivesTheFileOfThe32BitLibrary) {
    for (const host16test::Picture& picture : pictures()) {
        SCOPED_TRACE(picture.name);
        pdftools::TempDir dir;
        const std::string input = dir.file("in.twg");
        pdftools::write_file(input, picture.bytes);
        auto before = leftovers(dir.path());
        std::vector<const char*> options = {"DT", nullptr};
        ASSERT_EQ(qpx612t16().krvto(input.c_str(), dir.file("16.pdf").c_str(), "", options.data(),
                                    nullptr),
                  0);
        pdftools::ChildConversion reference = pdftools::convert_in_child(
            pdftools::filter_library("QPX612T"), input, dir.file("32.pdf"), "", {"DT"});
        ASSERT_TRUE(reference.completed) << reference.message;
        ASSERT_EQ(reference.code, 0);
        const std::string bytes = pdftools::read_file(dir.file("16.pdf"));
        EXPECT_EQ(bytes, pdftools::read_file(dir.file("32.pdf")));
        EXPECT_TRUE(pdftools::qpdf_check(dir.file("16.pdf")));
        EXPECT_TRUE(pdftools::renders_cleanly(dir.file("16.pdf")));
        std::remove(dir.file("32.pdf").c_str());
        before.files.push_back("16.pdf");
        std::sort(before.files.begin(), before.files.end());
        EXPECT_TRUE(nothing_left(before, dir.path()));
    }
}

// Codes of one-shot conversions through each one-shot export.
TEST(OneShot16, Codes) {
    pdftools::TempDir dir;
    const std::string good = dir.file("good.twg");
    pdftools::write_file(good, example());
    const std::string text = dir.file("text.twg");
    pdftools::write_file(text, "this is no picture at all\n");
    const std::string cut = dir.file("cut.twg");
    pdftools::write_file(cut, example().substr(0, 40));
    const std::string missing_dir = dir.file("none/out.pdf");
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        int code;
    } cases[] = {
        {"a picture", good, dir.file("a.pdf"), 0},
        {"no such input", dir.file("missing.twg"), dir.file("b.pdf"), 1},
        {"an output that cannot be created", good, missing_dir, 1},
        {"text, not a picture", text, dir.file("c.pdf"), 9},
        // The end of the input coming early is only a warning.
        {"a picture cut short", cut, dir.file("d.pdf"), 0},
    };
    const auto& lib = qpx612t16();
    std::vector<const char*> options = {"DT", nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = leftovers(dir.path());
        const char* in = c.input.c_str();
        const char* out = c.output.c_str();
        EXPECT_EQ(lib.krvto(in, out, "", options.data(), nullptr), c.code);
        EXPECT_EQ(lib.ikrvto(&dir, in, out, "", options.data(), nullptr), c.code);
        EXPECT_EQ(lib.krvtoifs(in, out, "", options.data(), nullptr, nullptr), c.code);
        EXPECT_EQ(lib.ikrvtoifs(&dir, in, out, "", options.data(), nullptr, nullptr), c.code);
        EXPECT_EQ(lib.filterto(in, out, "", options.data(), nullptr, nullptr, 0x1234), c.code);
        std::remove(out);
        EXPECT_TRUE(nothing_left(before, dir.path()));
    }
    // A null output name never reaches the filter.
    EXPECT_EQ(lib.krvto(good.c_str(), nullptr, "", options.data(), nullptr), 1);
}

struct ProgressLog {
    std::vector<int> percents;
    std::vector<std::thread::id> threads;
    std::vector<std::uint16_t> ds_words;
    std::vector<void*> contexts;
    int answer_at = 0; // the call (from 1) that gives answer
    int16_t answer = 0;

    int16_t record(void* context, int16_t percent) {
        percents.push_back(percent);
        threads.push_back(std::this_thread::get_id());
        ds_words.push_back(sys16_current_ds());
        contexts.push_back(context);
        return static_cast<int>(percents.size()) == answer_at ? answer : 0;
    }
};
ProgressLog* g_log = nullptr;

extern "C" int16_t plain_progress(int16_t percent) {
    return g_log->record(nullptr, percent);
}

extern "C" int16_t context_progress(void* context, int16_t percent) {
    return static_cast<ProgressLog*>(context)->record(context, percent);
}

enum class Form { krvto, ikrvto, filterto_word, filterto_zero, kvnt };

int convert_with_progress(Form form, ProgressLog& log, const std::string& in,
                          const std::string& out) {
    const auto& lib = qpx612t16();
    g_log = &log;
    std::vector<const char*> options = {"DT", nullptr};
    auto plain = reinterpret_cast<Krv16Fn>(plain_progress);
    switch (form) {
    case Form::krvto:
        return lib.krvto(in.c_str(), out.c_str(), "", options.data(), plain);
    case Form::ikrvto:
        return lib.ikrvto(&log, in.c_str(), out.c_str(), "", options.data(),
                          reinterpret_cast<Krv16Fn>(context_progress));
    case Form::filterto_word:
        return lib.filterto(in.c_str(), out.c_str(), "", options.data(), plain, nullptr, 0x1234);
    case Form::filterto_zero:
        return lib.filterto(in.c_str(), out.c_str(), "", options.data(), plain, nullptr, 0);
    case Form::kvnt:
        return lib.kvnt(in.c_str(), out.c_str(), "", nullptr, plain);
    }
    return -1;
}

// Progress in both callback forms runs on the host's thread with the host's data-segment
// word under FILTERTO, from 0 to 100 in steps of 2.
TEST(OneShot16, ProgressInBothForms) {
    pdftools::TempDir dir;
    const std::string in = dir.file("in.twg");
    pdftools::write_file(in, pictures()[1].bytes);
    for (Form form : {Form::krvto, Form::ikrvto, Form::filterto_word, Form::filterto_zero}) {
        SCOPED_TRACE(static_cast<int>(form));
        ProgressLog log;
        ASSERT_EQ(convert_with_progress(form, log, in, dir.file("out.pdf")), 0);
        ASSERT_FALSE(log.percents.empty());
        EXPECT_EQ(log.percents.front(), 0);
        EXPECT_EQ(log.percents.back(), 100);
        for (std::size_t i = 1; i < log.percents.size(); ++i) {
            EXPECT_EQ(log.percents[i], log.percents[i - 1] + 2);
        }
        for (std::size_t i = 0; i < log.percents.size(); ++i) {
            EXPECT_EQ(log.threads[i], std::this_thread::get_id());
            EXPECT_EQ(log.contexts[i], form == Form::ikrvto ? &log : nullptr);
            if (form == Form::filterto_word) {
                EXPECT_EQ(log.ds_words[i], 0x1234);
            } else {
                // The library's own selector: some word of its own, never the host's.
                EXPECT_NE(log.ds_words[i], 0);
                EXPECT_NE(log.ds_words[i], 0x1234);
            }
        }
        // The host's word is its own again after the call.
        EXPECT_EQ(sys16_current_ds(), 0);
    }
}

// Only an answer of -1 cancels, at the call that gives it.
TEST(OneShot16, Cancellation) {
    pdftools::TempDir dir;
    const std::string in = dir.file("in.twg");
    pdftools::write_file(in, pictures()[1].bytes);
    struct Case {
        int at;
        int16_t answer;
        int code;
    } cases[] = {{1, -1, 13}, {10, -1, 13}, {1, 1, 0}, {3, -2, 0}, {5, 0, 0}};
    for (Form form : {Form::krvto, Form::ikrvto, Form::kvnt}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(form) << " call " << c.at
                                            << " answer " << c.answer);
            // KVNT passes no options, so its conversion deletes the input at its end.
            std::remove(in.c_str());
            auto before = leftovers(dir.path());
            pdftools::write_file(in, pictures()[1].bytes);
            ProgressLog log;
            log.answer_at = c.at;
            log.answer = c.answer;
            const std::string out = dir.file("out.pdf");
            EXPECT_EQ(convert_with_progress(form, log, in, out), c.code);
            if (c.code == 13) {
                EXPECT_EQ(static_cast<int>(log.percents.size()), c.at);
            } else {
                EXPECT_EQ(log.percents.back(), 100);
            }
            std::remove(out.c_str());
            std::remove(in.c_str());
            EXPECT_TRUE(nothing_left(before, dir.path()));
        }
    }
}

// Puts of any size up to a 16-bit length give the one-shot file.
TEST(Push16, BlocksGiveTheOneShotFile) {
    for (const host16test::Picture& picture : pictures()) {
        pdftools::TempDir dir;
        ASSERT_EQ(convert_bytes(picture.bytes, dir.path(), dir.file("one.pdf")), 0);
        const std::string expected = pdftools::read_file(dir.file("one.pdf"));
        for (std::size_t block : {1, 7, 4096, 65535}) {
            SCOPED_TRACE(picture.name + " in blocks of " + std::to_string(block));
            auto before = leftovers(dir.path());
            const std::string out = dir.file("push.pdf");
            std::vector<int> results = push_bytes(picture.bytes, block, out);
            EXPECT_EQ(results, std::vector<int>(results.size(), 0));
            EXPECT_EQ(pdftools::read_file(out), expected);
            std::remove(out.c_str());
            EXPECT_TRUE(nothing_left(before, dir.path()));
        }
    }
}

// What each put returns: 0 while the filter wants more and at a normal end, minus the code
// at an error end, and 0 for every put after the end.
TEST(Push16, PutResults) {
    pdftools::TempDir dir;
    const auto& lib = qpx612t16();
    const std::string data = example();
    struct Case {
        const char* name;
        std::string output;
        std::string data;
        std::vector<int> results; // the put of all data, the empty put, one more put
    } cases[] = {
        {"a whole picture", dir.file("a.pdf"), data, {0, 0, 0}},
        {"an output that cannot be created", dir.file("none/a.pdf"), data, {-1, 0, 0}},
        {"a picture cut short", dir.file("b.pdf"), data.substr(0, 40), {0, 0, 0}},
        {"not a picture", dir.file("c.pdf"), "no picture\n", {-9, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = leftovers(dir.path());
        Krv16Handle handle = lib.start("", c.output.c_str(), "", nullptr, nullptr);
        ASSERT_NE(handle, 0);
        std::vector<int> results;
        results.push_back(lib.put(c.data.data(), static_cast<uint16_t>(c.data.size()), handle));
        results.push_back(lib.put(c.data.data(), 0, handle));
        results.push_back(lib.put(c.data.data(), static_cast<uint16_t>(c.data.size()), handle));
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(lib.stop(handle), 0);
        std::remove(c.output.c_str());
        EXPECT_TRUE(nothing_left(before, dir.path()));
    }
}

// Stops anywhere: before the first put, in the middle of the data, after the end, twice;
// and handles the library never gave.
TEST(Push16, Stops) {
    pdftools::TempDir dir;
    const auto& lib = qpx612t16();
    const std::string data = pictures()[1].bytes;
    const std::string out = dir.file("out.pdf");
    for (int puts : {0, 1, 5, -1}) { // -1: every block and the end
        SCOPED_TRACE(testing::Message() << "stop after " << puts << " puts");
        auto before = leftovers(dir.path());
        Krv16Handle handle = lib.start("", out.c_str(), "", nullptr, nullptr);
        ASSERT_NE(handle, 0);
        const std::size_t block = 1000;
        int done = 0;
        for (std::size_t at = 0; at < data.size() && (puts < 0 || done < puts); at += block) {
            EXPECT_EQ(lib.put(data.data() + at,
                              static_cast<uint16_t>(std::min(block, data.size() - at)), handle),
                      0);
            ++done;
        }
        if (puts < 0) {
            EXPECT_EQ(lib.put(data.data(), 0, handle), 0);
        }
        EXPECT_EQ(lib.stop(handle), 0);
        // The second stop and every later put find no conversion.
        EXPECT_EQ(lib.stop(handle), 0);
        EXPECT_EQ(lib.put(data.data(), 10, handle), 0);
        std::remove(out.c_str());
        EXPECT_TRUE(nothing_left(before, dir.path()));
    }
    for (Krv16Handle never : {0, 1, 0x7777, 0xFFFF}) {
        EXPECT_EQ(lib.put(data.data(), 10, never), 0);
        EXPECT_EQ(lib.stop(never), 0);
    }
}

// 49 push conversions live at once; the 50th start fails and leaves nothing, a one-shot
// conversion still runs, and each of the 49 still converts.
TEST(Push16, FullRegistry) {
    pdftools::TempDir dir;
    const auto& lib = qpx612t16();
    const std::string data = example();
    auto before = leftovers(dir.path());
    std::vector<Krv16Handle> handles;
    for (int i = 0; i < 49; ++i) {
        const std::string out = dir.file("p" + std::to_string(i) + ".pdf");
        Krv16Handle handle = lib.start("", out.c_str(), "", nullptr, nullptr);
        ASSERT_NE(handle, 0) << "start " << i + 1;
        // Half of them are running, suspended inside their read.
        if (i % 2 == 0) {
            ASSERT_EQ(lib.put(data.data(), 100, handle), 0);
        }
        handles.push_back(handle);
    }
    const auto full = leftovers(dir.path());
    EXPECT_EQ(lib.start("", dir.file("x.pdf").c_str(), "", nullptr, nullptr), 0);
    EXPECT_TRUE(nothing_left(full, dir.path()));
    EXPECT_EQ(convert_bytes(data, dir.path(), dir.file("one.pdf")), 0);
    const std::string expected = pdftools::read_file(dir.file("one.pdf"));
    std::remove(dir.file("one.pdf").c_str());
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const std::size_t from = i % 2 == 0 ? 100 : 0;
        EXPECT_EQ(
            lib.put(data.data() + from, static_cast<uint16_t>(data.size() - from), handles[i]), 0);
        EXPECT_EQ(lib.put(data.data(), 0, handles[i]), 0);
        EXPECT_EQ(lib.stop(handles[i]), 0);
        const std::string out = dir.file("p" + std::to_string(i) + ".pdf");
        EXPECT_EQ(pdftools::read_file(out), expected) << "conversion " << i;
        std::remove(out.c_str());
    }
    EXPECT_TRUE(nothing_left(before, dir.path()));
    // The registry has room again.
    std::vector<int> results = push_bytes(data, 4096, dir.file("again.pdf"));
    EXPECT_EQ(pdftools::read_file(dir.file("again.pdf")), expected);
}

// With no memory for a copy, a one-shot conversion ends with 8 and a start fails.
TEST(Push16, NoMemoryForTheCopy) {
    pdftools::TempDir dir;
    const auto& lib = qpx612t16();
    auto before = leftovers(dir.path());
    sys16_limit_allocations(0);
    std::vector<const char*> options = {nullptr};
    const std::string in = dir.file("in.twg");
    pdftools::write_file(in, example());
    std::vector<const char*> keep = {"DT", nullptr};
    EXPECT_EQ(lib.krvto(in.c_str(), dir.file("a.pdf").c_str(), "", keep.data(), nullptr), 8);
    EXPECT_EQ(lib.start("", dir.file("b.pdf").c_str(), "", nullptr, nullptr), 0);
    sys16_limit_allocations(-1);
    std::remove(in.c_str());
    EXPECT_TRUE(nothing_left(before, dir.path()));
}

// The information query; type 5 fills a host's global block only when it is large enough.
TEST(Info16, FormatsAndTheGlobalBlock) {
    const auto& lib = qpx612t16();
    EXPECT_EQ(lib.wep(0), 1);
    const int32_t count = lib.getinfo(1, 0, nullptr);
    ASSERT_GT(count, 0);
    char name[100] = {};
    ASSERT_GT(lib.getinfo(3, 0, name), 0);
    EXPECT_STREQ(name, "Adobe PDF Graphics");
    const auto before = sys16_live_handles();
    for (uint32_t size : {4u, 4096u}) {
        uint16_t block = sys16_global_alloc(0x2002, size);
        ASSERT_NE(block, 0);
        const int32_t filled = lib.igetinfo(nullptr, 5, block, nullptr);
        auto* bytes = static_cast<unsigned char*>(sys16_global_lock(block));
        if (size == 4) {
            EXPECT_EQ(filled, 0);
        } else {
            EXPECT_EQ(filled, count);
            EXPECT_EQ(bytes[0], count);
            const unsigned offset = bytes[4] | bytes[5] << 8;
            EXPECT_STREQ(reinterpret_cast<char*>(bytes + offset), "Adobe PDF Graphics");
        }
        sys16_global_unlock(block);
        sys16_global_free(block);
    }
    EXPECT_EQ(sys16_live_handles(), before);
}

} // namespace

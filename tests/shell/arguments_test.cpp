// The ArgumentVector and the exits, below the exports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/pdf_tools.h"

namespace {

// Reads the vector of the data segment that is current, so a DsScope must be in force. It also
// checks that a null pointer follows the last argument, which argc does not count.
std::vector<std::string> arguments() {
    const ArgumentVector& args = ds().shell.arguments;
    std::vector<std::string> slots;
    for (int i = 0; i < args.argc; ++i) {
        slots.emplace_back(args.argv[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(args.argv[static_cast<std::size_t>(args.argc)], nullptr);
    return slots;
}

// The input name also holds "subdisp", yet slot 4 keeps it, because the search covers the options
// only. It ignores case and finds the word inside a longer option, and after the first hit it
// stops, so the second option passes unchanged.
TEST(ArgumentVector, OptionsAreCopiedUpTo25AndTheFirstSubdispIsNeutralised) {
    DataSegment fresh;
    DsScope scope(fresh);
    std::vector<std::string> texts;
    for (int i = 0; i < 30; ++i) {
        texts.push_back("/X" + std::to_string(i));
    }
    texts[1] = "/A=SubDisp=0000ABCD";
    texts[2] = "subdisp=1";
    // The list borrows the characters of texts, so texts must be complete before the first c_str()
    // is taken; a later push_back could move the strings.
    std::vector<const char*> options;
    for (const std::string& t : texts) {
        options.push_back(t.c_str());
    }
    options.push_back(nullptr);
    ASSERT_EQ(build_filter_arguments("in subdisp.tmp", "out.pdf", "1", options.data(), nullptr,
                                     nullptr, nullptr, nullptr),
              0);
    std::vector<std::string> slots = arguments();
    // Five fixed slots come first: an empty one, the output, the format, /B and the input. Option
    // i lands in slot 5 + i, so slot 29 holds /X24, and /X25 to /X29 are dropped.
    ASSERT_EQ(slots.size(), 5u + 25u);
    EXPECT_EQ(slots[0], "");
    EXPECT_EQ(slots[1], "out.pdf");
    EXPECT_EQ(slots[2], "/V1");
    EXPECT_EQ(slots[3], "/B");
    EXPECT_EQ(slots[4], "/T=in subdisp.tmp");
    EXPECT_EQ(slots[5], "/X0");
    EXPECT_EQ(slots[6], "//***");
    EXPECT_EQ(slots[7], "subdisp=1");
    EXPECT_EQ(slots[29], "/X24");
    mem_free_all();
}

TEST(ArgumentVector, TheOptionListIsNotReadBeyondItsTwentyFifthEntry) {
    DataSegment fresh;
    DsScope scope(fresh);
    // Exactly 25 entries and nothing behind them: the address sanitizer reports any look
    // at a 26th.
    auto options = std::make_unique<const char*[]>(25);
    for (int i = 0; i < 25; ++i) {
        options[static_cast<std::size_t>(i)] = "/Q";
    }
    ASSERT_EQ(
        build_filter_arguments("", "out", "", options.get(), nullptr, nullptr, nullptr, nullptr),
        0);
    // An empty input name adds no /T= slot, which leaves four fixed slots in front of the options.
    EXPECT_EQ(arguments().size(), 4u + 25u);
    mem_free_all();
}

// Names of 600 and 701 characters and a format with commas must arrive uncut, so the slots cannot
// be built in short fixed buffers.
TEST(ArgumentVector, LongNamesAndFormatsAreKeptWhole) {
    DataSegment fresh;
    DsScope scope(fresh);
    const std::string output = "/" + std::string(700, 'o');
    const std::string input = std::string(600, 'i');
    const std::string format = "U,G=21000,H=29700";
    ASSERT_EQ(build_filter_arguments(input.c_str(), output.c_str(), format.c_str(), nullptr,
                                     nullptr, nullptr, nullptr, nullptr),
              0);
    std::vector<std::string> slots = arguments();
    ASSERT_EQ(slots.size(), 5u);
    EXPECT_EQ(slots[1], output);
    EXPECT_EQ(slots[2], "/V" + format);
    EXPECT_EQ(slots[4], "/T=" + input);
}

// The vector is made of pointers, so a move has to leave them pointing at storage the new segment
// owns. A copy starts with no arguments instead of sharing those of its source.
TEST(ArgumentVector, AMovedDataSegmentKeepsAWorkingVectorAndACopyHasNone) {
    DataSegment source;
    {
        DsScope scope(source);
        const char* options[] = {"/Q", nullptr};
        ASSERT_EQ(
            build_filter_arguments("in", "out", "", options, nullptr, nullptr, nullptr, nullptr),
            0);
    }
    // The copy is taken before the move, while the source still has its six arguments, so an argc
    // of 0 comes from the copying itself.
    DataSegment copy(source);
    EXPECT_EQ(copy.shell.arguments.argc, 0);
    DataSegment moved(std::move(source));
    source = DataSegment(); // the moved-from instance is reused; its old storage is gone
    DsScope scope(moved);
    EXPECT_EQ(arguments(), (std::vector<std::string>{"", "out", "/V0", "/B", "/T=in", "/Q"}));
    mem_free_all();
}

TEST(ArgumentVector, AnOptionThatCannotBeCopiedEndsWithNoMemory) {
    DataSegment fresh;
    DsScope scope(fresh);
    const char* options[] = {"/A", "DT", "/N", nullptr};
    // Makes the heap refuse a request while the vector is still being built.
    fresh.heap.fail_countdown = 2;
    EXPECT_EQ(build_filter_arguments("in", "out", "", options, nullptr, nullptr, nullptr, nullptr),
              RC_NO_MEMORY);
    // A failed build resets argc, so a half-filled vector cannot be taken for a finished one.
    EXPECT_EQ(fresh.shell.arguments.argc, 0);
    mem_free_all();
}

// A host meets the same refusal through the exports as code 1, before the filter's main runs.
TEST(ArgumentVector, ANullOutputNameCannotBeOpened) {
    DataSegment fresh;
    DsScope scope(fresh);
    EXPECT_EQ(
        build_filter_arguments("in", nullptr, "", nullptr, nullptr, nullptr, nullptr, nullptr),
        RC_CANNOT_OPEN);
}

TEST(ArgumentVector, HostBindingsAndTheIfsTableCopy) {
    DataSegment fresh;
    DsScope scope(fresh);
    // The function serves only as a recognisable address here: the checks compare pointers and
    // make no call through them.
    auto fn = reinterpret_cast<KrvFn>(&mem_free_all);
    // The null in the fourth place ends the table, so the entry behind it must not be copied.
    const KrvFn ifs[] = {fn, fn, fn, nullptr, fn};
    int context = 0;
    ASSERT_EQ(build_filter_arguments("", "o", nullptr, nullptr, fn, ifs, nullptr, &context), 0);
    EXPECT_EQ(fresh.shell.progress, fn);
    EXPECT_EQ(fresh.shell.context, &context);
    EXPECT_TRUE(fresh.files.ifs_set);
    EXPECT_EQ(fresh.files.ifs[2], fn);
    EXPECT_EQ(fresh.files.ifs[3], nullptr);
    EXPECT_EQ(fresh.files.ifs[4], nullptr); // copying stops at the table's end
    EXPECT_EQ(arguments(), (std::vector<std::string>{"", "o", "/V0", "/B"}));

    // A table that starts with its end marker counts as no table. The second build runs in the
    // same segment, so it must also clear the flag that the first one set.
    const KrvFn empty[] = {nullptr};
    ASSERT_EQ(build_filter_arguments("", "o", "", nullptr, nullptr, empty, nullptr, nullptr), 0);
    EXPECT_FALSE(fresh.files.ifs_set);
}

// Sets up a conversion that is already under way, with an argument vector, an intermediate file
// and a partly written output, so that each test can leave it through one of the exits.
class Exits : public testing::Test {
  protected:
    Exits() : scope_(fresh_) {
        build_filter_arguments("", dir_.file("out.pdf").c_str(), "", nullptr, nullptr, nullptr,
                               nullptr, nullptr);
        // The vector was built with an empty input name, so the intermediate file is named here
        // directly.
        ds().options.intermediate_name = dir_.file("kvn99int.tmp");
        pdftools::write_file(dir_.file("kvn99int.tmp"), "in");
        pdftools::write_file(dir_.file("out.pdf"), "partial");
    }

    // An exit that ends the conversion throws ConversionExit, and one that only warns comes back.
    // The value -1000 stands for coming back and is none of the codes these tests expect.
    int exit_code_of(void (*exit)(int), int code) {
        try {
            exit(code);
        } catch (const ConversionExit& e) {
            return e.code;
        }
        return -1000; // returned to its caller
    }

    // The order matters: scope_ binds fresh_, so it must be constructed after it and destroyed
    // before it, and the constructor's body can use ds() because all three members exist by then.
    pdftools::TempDir dir_;
    DataSegment fresh_;
    DsScope scope_;
};

TEST_F(Exits, WarningsReturnAndLeaveFilesOpen) {
    int in = file_open(ds().options.intermediate_name.c_str(), 1, 1);
    ds().stream.input_handle = in;
    // In mode 2 an abort that ends the conversion deletes the output, so the surviving file shows
    // that a warning does no clean-up.
    ds().progress.output_deletion_mode = 2;
    EXPECT_EQ(exit_code_of(abort_with_error, RC_INPUT_ENDED), -1000);
    EXPECT_EQ(exit_code_of(abort_with_error, RC_SOFT_WARNING), -1000);
    char byte;
    // Reading a byte proves that the handle is still open.
    EXPECT_EQ(file_read(in, &byte, 1), 1);
    EXPECT_TRUE(pdftools::file_exists(dir_.file("kvn99int.tmp")));
    EXPECT_TRUE(pdftools::file_exists(dir_.file("out.pdf")));
    close_all_files();
}

TEST_F(Exits, AbortClosesTheStreamFilesAndDeletesPerMode) {
    struct Case {
        int mode;
        int delete_intermediate;
        bool output_kept;
        bool intermediate_kept;
    };
    // The mode decides about the output alone, 1 keeping it and 2 deleting it, while
    // delete_intermediate decides about the intermediate file. Both files are written afresh each
    // round because an earlier one may have deleted them.
    for (Case c : {Case{1, 1, true, false}, Case{2, 1, false, false}, Case{2, 0, false, true}}) {
        pdftools::write_file(dir_.file("kvn99int.tmp"), "in");
        pdftools::write_file(dir_.file("out.pdf"), "partial");
        ds().progress.output_deletion_mode = c.mode;
        ds().options.delete_intermediate = c.delete_intermediate;
        int in = file_open(ds().options.intermediate_name.c_str(), 1, 1);
        ds().stream.input_handle = in;
        EXPECT_EQ(exit_code_of(abort_with_error, RC_WRITE_ERROR), RC_WRITE_ERROR);
        EXPECT_EQ(ds().stream.input_handle, -1);
        EXPECT_EQ(file_close(in), -1); // already closed
        EXPECT_EQ(pdftools::file_exists(dir_.file("out.pdf")), c.output_kept);
        EXPECT_EQ(pdftools::file_exists(dir_.file("kvn99int.tmp")), c.intermediate_kept);
    }
}

TEST_F(Exits, SuccessTravelsAs99AndExitConversionDeletesNothing) {
    EXPECT_EQ(exit_code_of(abort_with_error, 0), RC_DONE_TOKEN);
    // The abort above may have deleted the intermediate file, so it is put back before
    // exit_conversion is shown to leave it alone.
    pdftools::write_file(dir_.file("kvn99int.tmp"), "in");
    EXPECT_EQ(exit_code_of([](int c) { exit_conversion(c); }, 0), RC_DONE_TOKEN);
    EXPECT_EQ(exit_code_of([](int c) { exit_conversion(c); }, -3), -3);
    EXPECT_TRUE(pdftools::file_exists(dir_.file("kvn99int.tmp")));
}

// The mapping takes no argument and looks at the exception being handled, so it has to be called
// inside a catch block. A ConversionExit keeps its own code, except that the done token becomes
// RC_OK; anything else that is not a memory failure counts as a read error.
TEST(StrayExceptions, BecomeConversionCodes) {
    auto code_of = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return code_of_current_exception();
        }
        return -1;
    };
    EXPECT_EQ(code_of([] { throw std::bad_alloc(); }), RC_NO_MEMORY);
    EXPECT_EQ(code_of([] { throw std::runtime_error("x"); }), RC_READ_ERROR);
    EXPECT_EQ(code_of([] { throw 42; }), RC_READ_ERROR);
    EXPECT_EQ(code_of([] { throw ConversionExit{RC_DONE_TOKEN}; }), RC_OK);
    EXPECT_EQ(code_of([] { throw ConversionExit{13}; }), 13);
}

} // namespace

// The library's side of the helper protocol, watched through a scripted stand-in for the
// helper program: the command block, the chunks of a pushed block, the progress relay,
// and every way a helper can fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "shell/push_state.h"
#include "shell/shell.h"
#include "tests/push/push_support.h"

namespace {

using pushtest::Watchdog;

std::int32_t u32_at(const std::string& block, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | static_cast<unsigned char>(block[offset + static_cast<std::size_t>(i)]);
    }
    return static_cast<std::int32_t>(v);
}

// The NUL-terminated text of a field; the rest of the field must be zero.
std::string field_at(const std::string& block, std::size_t offset, std::size_t size) {
    std::string field = block.substr(offset, size);
    std::size_t end = field.find('\0');
    if (end == std::string::npos) {
        ADD_FAILURE() << "field at " << offset << " is not terminated";
        return field;
    }
    EXPECT_EQ(field.find_first_not_of('\0', end), std::string::npos)
        << "bytes after the text of the field at " << offset;
    return field.substr(0, end);
}

bool is_hex8(const std::string& text) {
    return text.size() == 8 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

class HelperProtocol : public testing::Test {
  protected:
    void TearDown() override {
        EXPECT_TRUE(pushtest::no_session_objects_left(before));
        EXPECT_TRUE(pushtest::no_children_left());
    }

    HelperLaunch fake(const std::string& script, int answer_timeout_ms = 10000) const {
        return HelperLaunch{pushtest::fake_helper_program(), script, answer_timeout_ms};
    }
    std::string dump() const { return "dump:" + dir.file("d"); }

    Watchdog watchdog{60};
    pdftools::TempDir dir;
    std::set<std::string> before = pushtest::session_objects();
};

struct OptionCase {
    const char* text;
    const char* in_convert; // as a whole conversion passes it
};

// The block as the helper finds it: every field at its offset, 24 options, "**" for a
// subdisp option of a whole conversion only, hex names for the block and the events.
TEST_F(HelperProtocol, CommandBlockAsTheHelperFindsIt) {
    const OptionCase given[] = {
        {"/SubDisp=0123ABCD", "**"}, {"-subdisp", "**"}, {"SUBDISPx", "**"},
        {"xsubdisp", "xsubdisp"},    {"/sub", "/sub"},   {"DT", "DT"},
    };
    std::vector<std::string> texts;
    for (const OptionCase& c : given) {
        texts.push_back(c.text);
    }
    while (texts.size() < 30) {
        texts.push_back("O" + std::to_string(texts.size()));
    }
    std::vector<const char*> options;
    for (const std::string& t : texts) {
        options.push_back(t.c_str());
    }
    options.push_back(nullptr);

    for (std::int32_t command : {HELPER_CONVERT, HELPER_START}) {
        SCOPED_TRACE(command);
        std::remove(dir.file("d.block").c_str());
        if (command == HELPER_CONVERT) {
            EXPECT_EQ(helper_convert(fake(dump()), "in.gr", "out dir/out.pdf", "Adobe PDF Graphics",
                                     options.data(), nullptr, nullptr),
                      0);
        } else {
            HelperSession* session = helper_start(fake(dump()), "in.gr", "out dir/out.pdf",
                                                  "Adobe PDF Graphics", options.data());
            ASSERT_NE(session, nullptr);
            EXPECT_EQ(put_helper_block("", 0, session), 0);
            EXPECT_EQ(stop_helper_converter(session), 0);
        }
        const std::string block = pdftools::read_file(dir.file("d.block"));
        ASSERT_EQ(block.size(), 14708u);
        EXPECT_EQ(u32_at(block, 0), 1);
        EXPECT_EQ(u32_at(block, 4), command);
        EXPECT_EQ(field_at(block, 8, 2048), "in.gr");
        EXPECT_EQ(field_at(block, 2056, 2048), "out dir/out.pdf");
        EXPECT_EQ(field_at(block, 4104, 100), "Adobe PDF Graphics");
        for (std::size_t i = 0; i < 24; ++i) {
            std::string expected = texts[i];
            if (command == HELPER_CONVERT && i < std::size(given)) {
                expected = given[i].in_convert;
            }
            EXPECT_EQ(field_at(block, 4204 + 250 * i, 250), expected) << "option " << i;
        }
        EXPECT_EQ(block.find_first_not_of('\0', 10204), 10496u); // the unused bytes
        std::string primary = field_at(block, 10496, 50);
        std::string subordinate = field_at(block, 10546, 50);
        EXPECT_EQ(primary.substr(8), ":KRVPimaryEvent");
        EXPECT_EQ(subordinate.substr(8), ":KRVSubOrdinateEvent");
        EXPECT_EQ(block.find_first_not_of('\0', 10596), 14696u); // data and its length
        EXPECT_EQ(u32_at(block, 14696), -1);                     // status
        EXPECT_EQ(u32_at(block, 14700), 0);                      // percent
        EXPECT_EQ(u32_at(block, 14704), 0);                      // done

        std::vector<std::string> args =
            pdftools::split_lines(pdftools::read_file(dir.file("d.args")));
        ASSERT_EQ(args.size(), 3u);
        EXPECT_EQ(args[0], pushtest::fake_helper_program());
        EXPECT_EQ(args[1], dump());
        std::string block_name = args[2];
        EXPECT_TRUE(is_hex8(block_name)) << block_name;
        EXPECT_TRUE(is_hex8(primary.substr(0, 8))) << primary;
        EXPECT_TRUE(is_hex8(subordinate.substr(0, 8))) << subordinate;
    }
}

// A pushed block goes over in chunks of at most 4096 bytes, each taken before the next is
// written; a put of length 0 goes over as a command of its own.
TEST_F(HelperProtocol, PushedBlocksGoInChunks) {
    HelperSession* session = helper_start(fake(dump()), "", "out.pdf", "", nullptr);
    ASSERT_NE(session, nullptr);
    const std::string data = pushtest::test_bytes(10000, 11);
    EXPECT_EQ(put_helper_block(data.data(), 10000, session), 0);
    EXPECT_EQ(put_helper_block(data.data(), 0, session), 0);
    EXPECT_EQ(put_helper_block(data.data(), -1, session), 0); // refused, nothing sent
    EXPECT_EQ(stop_helper_converter(session), 0);
    EXPECT_EQ(pdftools::read_file(dir.file("d.log")),
              "102 4096\n102 4096\n102 1808\n102 0\n103 0\n");
    EXPECT_EQ(pdftools::read_file(dir.file("d.data")), data);
}

struct Recorder {
    std::vector<std::int32_t> answers; // given in turn, the last one repeated
    std::vector<std::int32_t> seen;
    std::int32_t next() {
        std::int32_t a = answers[std::min(seen.size() - 1, answers.size() - 1)];
        return a;
    }
};
Recorder* g_recorder = nullptr; // for the callback without a context

std::int32_t plain_progress(std::int32_t percent) {
    g_recorder->seen.push_back(percent);
    return g_recorder->next();
}

std::int32_t context_progress(void* context, std::int32_t percent) {
    auto* recorder = static_cast<Recorder*>(context);
    recorder->seen.push_back(percent);
    return recorder->next();
}

struct ProgressCase {
    const char* name;
    bool callback;
    bool context;
    std::vector<std::int32_t> answers;
    std::vector<std::int32_t> seen;
    const char* helper_read;
    int code;
};

// The helper's percent reaches the host's callback (clamped to 100), the host's answer
// reaches the helper, and the helper's code is the result.
TEST_F(HelperProtocol, ProgressIsRelayedBothWays) {
    const ProgressCase cases[] = {
        {"plain", true, false, {0}, {10, 50, 100}, "0\n0\n0\n", 21},
        {"answers passed on", true, true, {7, 8, 9}, {10, 50, 100}, "7\n8\n9\n", 21},
        {"cancel", true, true, {0, -1}, {10, 50}, "0\n-1\n", 13},
        {"cancel, no context", true, false, {-1}, {10}, "-1\n", 13},
        {"no callback", false, false, {0}, {}, "0\n0\n0\n", 21},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder{c.answers, {}};
        g_recorder = &recorder;
        KrvFn callback = nullptr;
        if (c.callback) {
            callback = c.context ? reinterpret_cast<KrvFn>(&context_progress)
                                 : reinterpret_cast<KrvFn>(&plain_progress);
        }
        int code = helper_convert(fake("progress:" + dir.file("p")), "in", "out", "", nullptr,
                                  callback, c.context ? &recorder : nullptr);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(recorder.seen, c.seen);
        EXPECT_EQ(pdftools::read_file(dir.file("p.answers")), c.helper_read);
        g_recorder = nullptr;
    }
}

struct FailureCase {
    const char* name;
    const char* script; // null: no program at all
    bool executable;    // false: a program file that may not be executed
    int answer_timeout_ms;
};

// However the helper fails, the conversion gives 16 within a few seconds, and the child,
// the block and the events are gone (TearDown); a delegated push start fails or its puts
// and stop give 0.
TEST_F(HelperProtocol, FailingHelperGives16AndLeavesNothing) {
    const FailureCase cases[] = {
        {"no program", nullptr, true, 10000},
        {"not executable", nullptr, false, 10000},
        {"never answers", "never:", true, 300},
        {"dies after answering", "die:", true, 10000},
        {"leaves without answering", "leave:", true, 10000},
    };
    std::string plain_file = dir.file("KRVMT32W");
    pdftools::write_file(plain_file, "not a program");
    chmod(plain_file.c_str(), 0600);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        HelperLaunch launch = fake(c.script ? c.script : "", c.answer_timeout_ms);
        if (!c.script) {
            launch.program = c.executable ? dir.file("missing/KRVMT32W") : plain_file;
        }
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(helper_convert(launch, "in", "out", "", nullptr, nullptr, nullptr),
                  RC_HELPER_OR_MATH);
        HelperSession* session = helper_start(launch, "in", "out", "", nullptr);
        EXPECT_EQ(session == nullptr, c.script == nullptr);
        if (session) {
            EXPECT_EQ(put_helper_block("abc", 3, session), 0);
            EXPECT_EQ(put_helper_block("abc", 0, session), 0);
            EXPECT_EQ(stop_helper_converter(session), 0);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8));
        EXPECT_TRUE(pushtest::no_children_left());
        EXPECT_TRUE(pushtest::no_session_objects_left(before));
    }
}

// A stop right after a start, before the helper has answered, stops it and gives back
// everything (TearDown).
TEST_F(HelperProtocol, StopBeforeTheAnswerStopsTheHelper) {
    HelperSession* session = helper_start(fake("never:"), "", "out", "", nullptr);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(stop_helper_converter(session), 0);
}

// A helper that has answered gets the stop command even when no put came in between: it
// is stopped, not killed.
TEST_F(HelperProtocol, StopAfterTheAnswerSendsTheStopCommand) {
    HelperSession* session = helper_start(fake(dump()), "", "out", "", nullptr);
    ASSERT_NE(session, nullptr);
    // Waits, however long a loaded machine makes it take, until the helper has named the
    // block in its arguments and put its answer there.
    std::vector<std::string> args;
    for (int i = 0; i < 3000 && args.size() < 3; ++i) {
        ipc::sleep_ms(10);
        std::string text = pdftools::read_file(dir.file("d.args"));
        if (!text.empty() && text.back() == '\n') { // written whole
            args = pdftools::split_lines(text);
        }
    }
    ASSERT_EQ(args.size(), 3u);
    ipc::SharedRegion region;
    ASSERT_TRUE(ipc::shm_attach(args[2] + kHelperBlockSuffix, sizeof(HelperCommandBlock), region));
    auto& status = static_cast<HelperCommandBlock*>(region.address)->status;
    for (int i = 0; i < 3000 && std::atomic_ref<std::int32_t>(status).load() == -1; ++i) {
        ipc::sleep_ms(10);
    }
    EXPECT_NE(std::atomic_ref<std::int32_t>(status).load(), -1) << "the helper never answered";
    ipc::shm_detach(region);
    EXPECT_EQ(stop_helper_converter(session), 0);
    EXPECT_EQ(pdftools::read_file(dir.file("d.log")), "103 0\n");
}

struct LengthCase {
    const char* name;
    std::size_t input, output, format, option;
};

// A string too long for its field is not cut (that would name another file): its field
// stays empty and the string travels whole behind the block.
TEST_F(HelperProtocol, StringsLongerThanTheirFieldsLeaveTheFieldEmpty) {
    const LengthCase cases[] = {
        {"all at their limits", 2047, 2047, 99, 249},
        {"input", 2048, 1, 1, 1},
        {"output", 1, 2048, 1, 1},
        {"format", 1, 1, 100, 1},
        {"option", 1, 1, 1, 250},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("d.block").c_str());
        std::string input(c.input, 'i');
        std::string output(c.output, 'o');
        std::string format(c.format, 'f');
        std::string option(c.option, 'x');
        const char* options[] = {option.c_str(), nullptr};
        EXPECT_EQ(helper_convert(fake(dump()), input.c_str(), output.c_str(), format.c_str(),
                                 options, nullptr, nullptr),
                  0);
        const std::string block = pdftools::read_file(dir.file("d.block"));
        EXPECT_EQ(field_at(block, 8, 2048), c.input < 2048 ? input : "");
        EXPECT_EQ(field_at(block, 2056, 2048), c.output < 2048 ? output : "");
        EXPECT_EQ(field_at(block, 4104, 100), c.format < 100 ? format : "");
        EXPECT_EQ(field_at(block, 4204, 250), c.option < 250 ? option : "");
    }
}

} // namespace

namespace {

// A block made by hand for the helper program itself, its events beside it.
// 8 upper-case hex digits, at least one a letter, from this process's id: no other test
// process uses them.
std::string own_hex_name() {
    char text[9];
    std::snprintf(text, sizeof text, "F%07X", static_cast<unsigned>(getpid()) & 0xFFFFFFFu);
    return text;
}

struct HandMadeBlock {
    std::string name = own_hex_name();
    ipc::SharedRegion region;
    HelperCommandBlock* block = nullptr;
    ipc::Event primary;
    ipc::Event subordinate;

    HandMadeBlock() {
        EXPECT_EQ(ipc::shm_create(name + kHelperBlockSuffix, 16384, region),
                  ipc::CreateResult::created);
        block = static_cast<HelperCommandBlock*>(region.address);
        EXPECT_EQ(ipc::event_create(name + kHelperPrimarySuffix, primary),
                  ipc::CreateResult::created);
        EXPECT_EQ(ipc::event_create(name + kHelperSubordinateSuffix, subordinate),
                  ipc::CreateResult::created);
        block->marker = 1;
        block->command = HELPER_CONVERT;
        std::strcpy(block->primary_event, (name + kHelperPrimarySuffix).c_str());
        std::strcpy(block->subordinate_event, (name + kHelperSubordinateSuffix).c_str());
        block->status = -1;
    }
    ~HandMadeBlock() {
        ipc::event_close(primary);
        ipc::event_close(subordinate);
        ipc::shm_detach(region);
        for (const char* suffix :
             {kHelperBlockSuffix, kHelperPrimarySuffix, kHelperSubordinateSuffix}) {
            ipc::shm_remove(name + suffix);
        }
    }
};

struct BrokenBlockCase {
    const char* name;
    void (*damage)(HelperCommandBlock&);
    bool lower_case_name; // the block name on the command line in lower case
    bool longer_name;     // one digit more
};

// The helper program trusts nothing of the block: a block it cannot make sense of ends it
// at once, without running anything and without a result.
TEST(HelperProgram, RefusesABrokenBlock) {
    Watchdog watchdog(60);
    pdftools::TempDir dir;
    const BrokenBlockCase cases[] = {
        {"marker", [](HelperCommandBlock& b) { b.marker = 0; }, false, false},
        {"command", [](HelperCommandBlock& b) { b.command = HELPER_PUT; }, false, false},
        {"input not terminated",
         [](HelperCommandBlock& b) { std::memset(b.input, 'a', sizeof b.input); }, false, false},
        {"option not terminated",
         [](HelperCommandBlock& b) { std::memset(b.options[23], 'a', sizeof b.options[23]); },
         false, false},
        {"event of another name",
         [](HelperCommandBlock& b) { std::memcpy(b.primary_event + 8, ":Other", 7); }, false,
         false},
        {"event name with a path",
         [](HelperCommandBlock& b) { std::strcpy(b.subordinate_event, "../KRVSubOrdinateEvent"); },
         false, false},
        {"block name in lower case", [](HelperCommandBlock&) {}, true, false},
        {"block name too long", [](HelperCommandBlock&) {}, false, true},
    };
    for (const BrokenBlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir.file("out.pdf").c_str());
        HandMadeBlock made;
        std::strcpy(made.block->output, dir.file("out.pdf").c_str());
        c.damage(*made.block);
        std::string argument = made.name;
        if (c.lower_case_name) {
            for (char& ch : argument) {
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
        }
        if (c.longer_name) {
            argument += "0";
        }
        ipc::Child child;
        ASSERT_TRUE(ipc::spawn(pushtest::helper_program(),
                               {pushtest::helper_program(), pushtest::copy_library(), argument},
                               child));
        EXPECT_TRUE(ipc::child_wait_end(child, 10000));
        ipc::child_kill_and_reap(child);
        EXPECT_EQ(made.block->status, -1);
        EXPECT_EQ(made.block->done, 0);
        EXPECT_FALSE(pdftools::file_exists(dir.file("out.pdf")));
    }
}

// The same block undamaged runs: the missing input gives 1. In a push conversion a data
// length beyond the data field stops the conversion with 16.
TEST(HelperProgram, RunsAnUndamagedBlockAndRefusesAnOverlongPut) {
    Watchdog watchdog(60);
    pdftools::TempDir dir;
    for (std::int32_t command : {HELPER_CONVERT, HELPER_START}) {
        SCOPED_TRACE(command);
        HandMadeBlock made;
        made.block->command = command;
        std::strcpy(made.block->input, dir.file("missing.twg").c_str());
        std::strcpy(made.block->output, dir.file("out.bin").c_str());
        ipc::Child child;
        ASSERT_TRUE(ipc::spawn(pushtest::helper_program(),
                               {pushtest::helper_program(), pushtest::copy_library(), made.name},
                               child));
        if (command == HELPER_START) {
            // The put goes in only once the helper has taken the block, however long the
            // load of the machine makes it take.
            for (int i = 0; i < 3000 && made.block->status == -1; ++i) {
                ipc::sleep_ms(10);
            }
            EXPECT_NE(made.block->status, -1) << "the helper never answered";
            made.block->command = HELPER_PUT;
            made.block->data_length = 4097;
            ipc::event_set(made.subordinate);
        }
        EXPECT_TRUE(ipc::event_wait(made.primary, 10000));
        EXPECT_TRUE(ipc::child_wait_end(child, 10000));
        ipc::child_kill_and_reap(child);
        EXPECT_EQ(made.block->done, 1);
        EXPECT_EQ(made.block->status,
                  command == HELPER_CONVERT ? RC_CANNOT_OPEN : RC_HELPER_OR_MATH);
    }
}

} // namespace

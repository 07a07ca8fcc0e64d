// Conversions through the exports of the test filter library, as a host makes them. A
// library runs one conversion per process, so every case runs in a forked child that loads
// a private copy of the library (with no helper program beside it).
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fake_host_files.h"
#include "shell/krv.h"
#include "tests/support/pdf_tools.h"

namespace {

using pdftools::TempDir;

// Runs body in a child process and returns what it gives back; "CHILD FAILED ..." when the
// child died, hung or could not load the library.
std::string in_child(const std::function<std::string()>& body) {
    // Only the returned string crosses the pipe. A gtest failure recorded in the child, or a
    // captured variable changed there, is lost to the parent, so a body must put all that is to be
    // checked into its result.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return "CHILD FAILED: pipe";
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        // A conversion that hangs is killed by the alarm signal after 30 seconds, and the parent
        // then sees a child that did not exit normally.
        alarm(30);
        std::string result = body();
        std::size_t done = 0;
        // A write to a pipe may take fewer bytes than offered, so the rest is sent in further
        // rounds.
        while (done < result.size()) {
            ssize_t n = write(pipe_fds[1], result.data() + done, result.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // _exit skips the destructors and exit handlers inherited from the parent, so the child
        // neither removes the parent's temporary directories nor prints its buffered output a
        // second time.
        _exit(0);
    }
    // The parent has to close its own writing end, or the read loop below would never see the end
    // of the data.
    close(pipe_fds[1]);
    std::string result;
    char buffer[4096];
    ssize_t n;
    // Reads to the end before waiting: a child with more text than the pipe holds would block in
    // write while the parent blocked in waitpid.
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        result.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "CHILD FAILED: status " + std::to_string(status) + " " + result;
    }
    return result;
}

// Keeps the library copy beside the work directory and not inside it, so that left() lists just
// what a conversion leaves behind.
class Exports : public testing::Test {
  protected:
    Exports() {
        library_ = dir_.file("KRVTEST.so");
        pdftools::write_file(library_, pdftools::read_file(pdftools::filter_library("KRVTEST")));
        work_ = dir_.file("work");
        mkdir(work_.c_str(), 0700);
    }

    // Looks up an export in a fresh load of the library (in the child).
    template <typename Fn> Fn lookup(const char* name) {
        // Call this only inside in_child, so that the test process never loads the library. Within
        // one child a second lookup gets the same loaded library with the state the first call
        // left in it, which the test of two conversions in a process relies on.
        void* handle = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            return nullptr;
        }
        return reinterpret_cast<Fn>(dlsym(handle, name));
    }

    // A KRVto conversion: its code, then the output file's text.
    std::string convert(const char* input, const char* output, const char* format,
                        const std::vector<std::string>& options) {
        // The child builds the option list itself and ends it with the null pointer that marks its
        // end. If there is no output file, the result is just the code and a line break, such as
        // "1\n".
        return in_child([&] {
            auto krvto = lookup<decltype(&KRVto)>("KRVto");
            if (!krvto) {
                return std::string("CHILD FAILED: ") + dlerror();
            }
            std::vector<const char*> list;
            for (const std::string& o : options) {
                list.push_back(o.c_str());
            }
            list.push_back(nullptr);
            int code = krvto(input, output, format, list.data(), nullptr);
            return std::to_string(code) + "\n" +
                   (output && pdftools::file_exists(output) ? pdftools::read_file(output) : "");
        });
    }

    std::string in(const std::string& name) const { return work_ + "/" + name; }

    // The entries left in the work directory.
    std::vector<std::string> left() const {
        std::vector<std::string> names;
        DIR* dir = opendir(work_.c_str());
        // A directory that cannot be opened gives an empty list. Names starting with a dot are
        // passed over, which takes out the entries "." and ".." as well.
        while (dirent* entry = dir ? readdir(dir) : nullptr) {
            if (entry->d_name[0] != '.') {
                names.emplace_back(entry->d_name);
            }
        }
        if (dir) {
            closedir(dir);
        }
        // readdir promises no order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    std::string library_;
    std::string work_;
};

std::string lines(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& p : parts) {
        text += p + "\n";
    }
    return text;
}

// The test filter writes its argument count and then each slot on a line of its own, so the output
// file shows what its main received.
TEST_F(Exports, ArgumentVector) {
    struct Case {
        const char* name;
        bool with_input;
        const char* format;
        std::vector<std::string> options;
        std::vector<std::string> slots; // from slot 2 on
    };
    std::vector<std::string> thirty;
    std::vector<std::string> twenty_five;
    for (int i = 0; i < 30; ++i) {
        thirty.push_back("/Q" + std::to_string(i));
        if (i < 25) {
            twenty_five.push_back("/Q" + std::to_string(i));
        }
    }
    // Only the first 25 of the 30 options get through. The input is empty in this case, so no /T=
    // slot stands between /B and the options.
    std::vector<std::string> thirty_slots = {"/V0", "/B"};
    thirty_slots.insert(thirty_slots.end(), twenty_five.begin(), twenty_five.end());
    // A format name is replaced by its number only when it matches exactly: "Adobe PDF Graphics"
    // gives /V0, but the same words in small letters are passed on as they are. An empty or null
    // format also gives /V0.
    const Case cases[] = {
        {"format name", true, "Adobe PDF Graphics", {}, {"/V0", "/B", "/T=IN"}},
        {"format value", true, "1", {}, {"/V1", "/B", "/T=IN"}},
        {"empty format", true, "", {}, {"/V0", "/B", "/T=IN"}},
        {"null format", true, nullptr, {}, {"/V0", "/B", "/T=IN"}},
        {"other case", true, "adobe pdf graphics", {}, {"/Vadobe pdf graphics", "/B", "/T=IN"}},
        {"empty input", false, "", {"/N"}, {"/V0", "/B", "/N"}},
        {"30 options", false, "", thirty, thirty_slots},
        {"subdisp first",
         true,
         "",
         {"SubDisp=0000ABCD", "/subdisp=1"},
         {"/V0", "/B", "/T=IN", "//***", "/subdisp=1"}},
        {"subdisp second", true, "", {"/N", "/x=SUBDISP"}, {"/V0", "/B", "/T=IN", "/N", "//***"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = in("subdisp input.tmp"); // the input path holds "subdisp"
        pdftools::write_file(input, "intermediate");
        const std::string output = in("out.txt");
        std::string result =
            convert(c.with_input ? input.c_str() : "", output.c_str(), c.format, c.options);
        std::vector<std::string> slots = {"", output};
        for (std::string s : c.slots) {
            // The tables write /T=IN because the real path is known only once the temporary
            // directory exists.
            slots.push_back(s == "/T=IN" ? "/T=" + input : s);
        }
        // The count covers the empty slot and the output name too, so the case "format name"
        // expects argc=5: those two and its three listed slots.
        EXPECT_EQ(result, "0\nargc=" + std::to_string(slots.size()) + "\n" + lines(slots));
        // The filter read the named input and deleted it, never a default-named file.
        EXPECT_EQ(pdftools::file_exists(input), !c.with_input);
        // Removes the output so that the next case cannot pass on text left by this one.
        std::remove(output.c_str());
        std::remove(input.c_str());
    }
}

// The options beginning with @ are instructions to the test filter, carried out in order, so each
// script picks a way for the main to end.
TEST_F(Exports, ConversionCodes) {
    struct Case {
        std::vector<std::string> script;
        int code;
        const char* note; // a line the output holds after the record, or null
    };
    // A return value of 99 reaches the host as 0. Aborts 5 and 12 only warn: they come back, the
    // filter writes its note, and the later @return sets the code, whereas abort 9 ends the
    // conversion. Stray exceptions arrive as 8 for a memory failure and 2 for others.
    const Case cases[] = {
        {{}, 0, nullptr},
        {{"@return=99"}, 0, nullptr},
        {{"@return=5"}, 5, nullptr},
        {{"@return=14"}, 14, nullptr},
        {{"@return=-3"}, -3, nullptr},
        {{"@exit=0"}, 0, nullptr},
        {{"@exit=13"}, 13, nullptr},
        {{"@exit=-7"}, -7, nullptr},
        {{"@abort=5", "@return=0"}, 0, "after abort 5"},
        {{"@abort=12", "@return=4"}, 4, "after abort 12"},
        {{"@abort=9"}, 9, nullptr},
        {{"@throw=memory"}, 8, nullptr},
        {{"@throw=other"}, 2, nullptr},
    };
    for (const Case& c : cases) {
        std::string script;
        for (const std::string& s : c.script) {
            script += s + " ";
        }
        SCOPED_TRACE(script);
        const std::string output = in("out.txt");
        std::string result = convert("", output.c_str(), "", c.script);
        // Stops on a failed child first, so that its message is shown instead of being compared as
        // a code.
        ASSERT_FALSE(result.rfind("CHILD FAILED", 0) == 0) << result;
        EXPECT_EQ(result.substr(0, result.find('\n')), std::to_string(c.code));
        if (c.note) {
            // The line breaks on both sides make the note match as a complete line.
            EXPECT_NE(result.find(std::string("\n") + c.note + "\n"), std::string::npos) << result;
        }
        std::remove(output.c_str());
    }
}

// Had the main run, the @temp instruction would have created a work file, so the empty directory
// shows that the call was refused earlier. The result holds the code alone, since there is no
// output to read.
TEST_F(Exports, ANullOutputNameGivesOneWithoutRunningTheMain) {
    std::string result = convert("", nullptr, "", {"@temp=" + in("work.tmp")});
    EXPECT_EQ(result, "1\n");
    EXPECT_TRUE(left().empty());
}

TEST_F(Exports, CleanUp) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        bool input_left;
        bool output_left;
    };
    // The way out decides what happens to the intermediate file: a normal end and an abort delete
    // it, while exit and a stray exception leave it. DT keeps it through an abort. The output goes
    // only for an abort in mode 2.
    const Case cases[] = {
        {"normal end", {"@input", "@temp=W"}, false, true},
        {"exit keeps the intermediate", {"@input", "@temp=W", "@exit=4"}, true, true},
        {"abort deletes the intermediate", {"@input", "@temp=W", "@abort=4"}, false, true},
        {"abort under DT", {"DT", "@input", "@temp=W", "@abort=4"}, true, true},
        {"abort in mode 2", {"@mode=2", "@temp=W", "@abort=4"}, false, false},
        {"abort in mode 1", {"@mode=1", "@temp=W", "@abort=4"}, false, true},
        {"stray exception", {"@input", "@temp=W", "@throw=other"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = in("graphic.tmp");
        const std::string output = in("out.pdf");
        pdftools::write_file(input, "intermediate");
        std::vector<std::string> script;
        for (const std::string& s : c.script) {
            // W stands for a work file in the test's own directory, whose path is not known when
            // the table is written.
            script.push_back(s == "@temp=W" ? "@temp=" + in("QZ000001.TMP") : s);
        }
        std::string result = convert(input.c_str(), output.c_str(), "", script);
        ASSERT_FALSE(result.rfind("CHILD FAILED", 0) == 0) << result;
        // The names are added in alphabetical order to match the sorted list from left().
        std::vector<std::string> expected;
        if (c.input_left) {
            expected.push_back("graphic.tmp");
        }
        if (c.output_left) {
            expected.push_back("out.pdf");
        }
        EXPECT_EQ(left(), expected); // the work file is gone in every case
        std::remove(input.c_str());
        std::remove(output.c_str());
    }
}

// The library holds the state of one conversion, so a second call in the same process is handed to
// a helper program, even when it comes through a different export.
TEST_F(Exports, ASecondConversionInTheProcessIsDelegated) {
    const std::string first = in("first.txt");
    const std::string second = in("second.txt");
    std::string result = in_child([&] {
        // Both lookups happen in one child and so reach the same loaded library; two children
        // would each make a first conversion.
        auto krvto = lookup<decltype(&KRVto)>("KRVto");
        auto one_shot = lookup<decltype(&::kvnt)>("kvnt");
        if (!krvto || !one_shot) {
            return std::string("CHILD FAILED: lookup");
        }
        int a = krvto("", first.c_str(), "", nullptr, nullptr);
        int b = one_shot("", second.c_str(), "", nullptr, nullptr);
        return std::to_string(a) + " " + std::to_string(b);
    });
    EXPECT_EQ(result, "0 16"); // no helper program beside this copy of the library
    // The second output is not even created, so the refusal comes before any file is opened for
    // it.
    EXPECT_EQ(left(), std::vector<std::string>{"first.txt"});
}

// Calls each export through its own parameter list. The five that are given options pass
// @return=14 and must answer 14; kvnt and KRVTOEMalloc are called without options and answer 0.
TEST_F(Exports, EveryOneShotExportReachesTheEntry) {
    const std::string output = in("out.txt");
    for (const char* name :
         {"kvnt", "KRVTOEMalloc", "KRVto", "iKRVto", "KRVtoIFS", "iKRVtoIFS", "FilterTo"}) {
        SCOPED_TRACE(name);
        std::string result = in_child([&] {
            void* handle = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
            void* fn = handle ? dlsym(handle, name) : nullptr;
            if (!fn) {
                return std::string("CHILD FAILED: lookup");
            }
            const char* out = output.c_str();
            const char* options[] = {"@return=14", nullptr};
            std::string n = name;
            int code;
            if (n == "kvnt") {
                code = reinterpret_cast<decltype(&kvnt)>(fn)("", out, "", nullptr, nullptr);
            } else if (n == "KRVTOEMalloc") {
                code = reinterpret_cast<decltype(&KRVTOEMalloc)>(fn)("", out, "", nullptr, nullptr,
                                                                     nullptr);
            } else if (n == "KRVto") {
                code = reinterpret_cast<decltype(&KRVto)>(fn)("", out, "", options, nullptr);
            } else if (n == "iKRVto") {
                code =
                    reinterpret_cast<decltype(&iKRVto)>(fn)(nullptr, "", out, "", options, nullptr);
            } else if (n == "KRVtoIFS") {
                code = reinterpret_cast<decltype(&KRVtoIFS)>(fn)("", out, "", options, nullptr,
                                                                 nullptr);
            } else if (n == "iKRVtoIFS") {
                code = reinterpret_cast<decltype(&iKRVtoIFS)>(fn)(nullptr, "", out, "", options,
                                                                  nullptr, nullptr);
            } else {
                code = reinterpret_cast<decltype(&FilterTo)>(fn)("", out, "", options, nullptr,
                                                                 nullptr, nullptr);
            }
            // Seven characters are just enough for "argc=5" and its line break, so a two-digit
            // count could not match by accident.
            return std::to_string(code) + " " + pdftools::read_file(output).substr(0, 7);
        });
        bool with_options = std::string(name) != "kvnt" && std::string(name) != "KRVTOEMalloc";
        // The fixed slots are the empty one, the output, the format and /B, which makes 4; the
        // single option makes 5.
        EXPECT_EQ(result, std::string(with_options ? "14" : "0") +
                              " argc=" + (with_options ? "5\n" : "4\n"));
        std::remove(output.c_str());
    }
}

// All file access has to go through the host's table. The iKRVtoIFS form also hands over a context
// pointer, which must come back to the host's functions, and KRVtoIFS has none to give.
TEST_F(Exports, HostFilesWithAndWithoutContext) {
    for (bool with_context : {false, true}) {
        SCOPED_TRACE(with_context);
        std::string result = in_child([&] {
            FakeHostFiles host;
            host.files["host-input"] = "data";
            std::vector<KrvFn> table = host.table(with_context);
            const char* options[] = {"@input", "@temp=host-work", nullptr};
            int code;
            if (with_context) {
                auto fn = lookup<decltype(&iKRVtoIFS)>("iKRVtoIFS");
                code =
                    fn ? fn(&host, "host-input", "host-output", "", options, nullptr, table.data())
                       : -1000;
            } else {
                auto fn = lookup<decltype(&KRVtoIFS)>("KRVtoIFS");
                code = fn ? fn("host-input", "host-output", "", options, nullptr, table.data())
                          : -1000;
            }
            std::string log;
            for (const std::string& entry : host.log) {
                // Keeps only the opening and deleting of files, so that the expected text does not
                // depend on how many reads and writes were made.
                if (entry.rfind("open", 0) == 0 || entry.rfind("delete", 0) == 0) {
                    log += entry + ";";
                }
            }
            // The fields are the conversion code, whether the input and the work file still exist,
            // the log, the number of files still open and whether the host saw its own context.
            return std::to_string(code) + "|" + std::to_string(host.files.count("host-input")) +
                   std::to_string(host.files.count("host-work")) + "|" + log + "|" +
                   std::to_string(host.open.size()) + "|" +
                   std::to_string(host.seen_context == &host);
        });
        // The order is part of the check: the output is opened before the input, and both the
        // input and the work file are deleted by the end, with no file left open.
        EXPECT_EQ(result, std::string("0|00|open host-output 2 2;open host-input 1 1;"
                                      "open host-work 2 3;delete host-input;delete host-work;|0|") +
                              (with_context ? "1" : "0"));
    }
    // An empty work directory shows that no file was created there on disk in place of the host's.
    EXPECT_TRUE(left().empty());
}

TEST_F(Exports, FilterApiAndLibraryExit) {
    std::string result = in_child([&] {
        auto run = lookup<decltype(&FilterRun)>("FilterRun");
        auto wep = lookup<decltype(&WEP)>("WEP");
        auto describe = lookup<decltype(&FilterGetDescriptor)>("FilterGetDescriptor");
        auto cleanup = lookup<decltype(&FilterCleanup)>("FilterCleanup");
        if (!run || !wep || !describe || !cleanup) {
            return std::string("CHILD FAILED: lookup");
        }
        // Null must be accepted by both calls; a crash in either would end the child and turn up
        // as a failed result.
        describe(nullptr);
        cleanup(nullptr);
        return std::to_string(run(nullptr, "x", "y")) + " " + std::to_string(wep(0));
    });
    EXPECT_EQ(result, "0 1");
}

TEST_F(Exports, InformationQuery) {
    std::string result = in_child([&] {
        auto info = lookup<decltype(&KRVGetInfo)>("KRVGetInfo");
        auto iinfo = lookup<decltype(&iKRVGetInfo)>("iKRVGetInfo");
        if (!info || !iinfo) {
            return std::string("CHILD FAILED: lookup");
        }
        char name[100] = {};
        // The call fills name, so it is a statement of its own: within the expression below, the
        // order in which the calls and the reading of name take place would not be certain.
        std::intptr_t n = iinfo(nullptr, 3, 0, name);
        return std::to_string(info(1, 0, nullptr)) + " " + std::to_string(n) + " " + name + " " +
               std::to_string(info(2, 1, nullptr));
    });
    // The name query returns the length of the text it stores, 18 characters for "Adobe PDF
    // Graphics", without counting the closing zero.
    EXPECT_EQ(result, "1 18 Adobe PDF Graphics 33");
}

} // namespace

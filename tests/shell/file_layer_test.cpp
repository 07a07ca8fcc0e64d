// The file layer: system files, host files through an IfsTable, the virtual intermediate
// file, and the FileRegistry's clean-up.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fake_host_files.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/pdf_tools.h"

namespace {

using pdftools::TempDir;

// Counts the entries of /proc/self/fd, skipping "." and "..". The tests compare two of these
// counts, so descriptors that the test program already held do not matter.
int open_descriptor_count() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        count += entry->d_name[0] != '.';
    }
    closedir(dir);
    return count - 1; // the directory's own descriptor
}

// Reads from the current position in pieces of up to 256 bytes until file_read gives 0 or less, so
// a read error ends the text just as the end of the file does.
std::string read_all(int handle) {
    std::string bytes;
    char buffer[256];
    int n;
    while ((n = file_read(handle, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Gives each test its own DataSegment and directory. The member order matters: scope_ is built
// from fresh_, so fresh_ must come first, and dir_ is destroyed last, after the state that may
// still hold files open in it.
class FileLayer : public testing::Test {
  protected:
    FileLayer() : scope_(fresh_) { reset_file_registry(); }

    // Installs the host's callbacks in the current state. Clearing ifs first matters when a test
    // calls this more than once or passes a short table, since slots after the null keep the
    // cleared value. The context pointer refers to the caller's host, so that host must live as
    // long as calls are made.
    void use_host(FakeHostFiles& host, bool with_context, int end_at = 8) {
        table_ = host.table(with_context, end_at);
        ds().files.ifs = {};
        ds().files.ifs_set = false;
        // The null stops the loop before the end of a short table: with end_at 2, table_ has three
        // elements and index 2 ends it. ifs_set becomes true only if at least one callback was
        // copied.
        for (std::size_t i = 0; i < 8 && table_[i]; ++i) {
            ds().files.ifs[i] = table_[i];
            ds().files.ifs_set = true;
        }
        ds().shell.context = with_context ? &host : nullptr;
    }

    std::string path(const std::string& name) const { return dir_.file(name); }

    TempDir dir_;
    DataSegment fresh_;
    DsScope scope_;
    std::vector<KrvFn> table_;
};

TEST_F(FileLayer, SystemModesCreateReadKeepAndAppend) {
    const std::string name = path("data.bin");
    int h = file_open(name.c_str(), 2, 2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_write(h, "hello", 5), 5);
    EXPECT_EQ(file_close(h), 0);

    h = file_open(name.c_str(), 1, 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(read_all(h), "hello");
    // The three origins build on each other: 1 from the start is 1, 2 more from there is 3, and
    // the end of "hello" is 5. Origin 3 is refused with -1.
    EXPECT_EQ(file_seek(h, 1, 0), 1);
    EXPECT_EQ(file_seek(h, 2, 1), 3);
    EXPECT_EQ(file_seek(h, 0, 2), 5);
    EXPECT_EQ(file_seek(h, 0, 3), -1);
    EXPECT_EQ(file_close(h), 0);

    h = file_open(name.c_str(), 3, 2); // kept, written from the start
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_write(h, "J", 1), 1);
    file_close(h);
    h = file_open_raw(name.c_str(), 4); // appended
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_write(h, "!", 1), 1);
    file_close(h);
    EXPECT_EQ(pdftools::read_file(name), "Jello!");
    EXPECT_EQ(file_size(name.c_str()), 6u);
    EXPECT_EQ(file_exists(name.c_str()), 0);

    EXPECT_EQ(file_open(path("missing").c_str(), 1, 1), -1);
    EXPECT_EQ(file_open(name.c_str(), 5, 1), -1);
    EXPECT_EQ(file_size(path("missing").c_str()), 0u);
    EXPECT_EQ(file_exists(path("missing").c_str()), -1);
    EXPECT_EQ(file_close(h), -1); // already closed
}

// 70000 does not fit in 16 bits, where it would wrap to 4464, so a count cut to that width would
// show up here. The same mode 2 handle is used to read the bytes back.
TEST_F(FileLayer, LargeWritesAndReadsAreComplete) {
    const std::string name = path("big.bin");
    std::string bytes(70000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The factor is odd, so the pattern runs through all 256 byte values before it repeats;
        // index 37 gives 259, stored as 3. A piece that is lost or moved would usually change the
        // comparison.
        bytes[i] = static_cast<char>(i * 7);
    }
    int h = file_open(name.c_str(), 2, 2);
    ASSERT_EQ(file_write(h, bytes.data(), static_cast<std::int32_t>(bytes.size())), 70000);
    ASSERT_EQ(file_seek(h, 0, 0), 0);
    std::string back(70000, '\0');
    EXPECT_EQ(file_read(h, back.data(), 70000), 70000);
    EXPECT_EQ(back, bytes);
    file_close(h);
}

// All 1002 files stay open until close_all_files, so the process needs a descriptor limit above
// that. None of the handles may equal kVirtualFileHandle, or an ordinary file would be taken for
// the virtual one.
TEST_F(FileLayer, HandlesAreTheLayersOwnAndNeverTheVirtualFile) {
    std::vector<int> handles;
    for (int i = 0; i < 1002; ++i) {
        int h = file_open(path("f" + std::to_string(i)).c_str(), 2, 2);
        ASSERT_GE(h, 0);
        ASSERT_NE(h, kVirtualFileHandle);
        handles.push_back(h);
        std::string text = std::to_string(i);
        ASSERT_EQ(file_write(h, text.data(), static_cast<std::int32_t>(text.size())),
                  static_cast<int>(text.size()));
    }
    close_all_files();
    // Each file holds its own number, so a handle that led to the wrong file would leave the wrong
    // text. The contents are read only after everything has been closed.
    EXPECT_EQ(pdftools::read_file(path("f999")), "999");
    EXPECT_EQ(pdftools::read_file(path("f1001")), "1001");
    EXPECT_EQ(file_open(nullptr, 1, 1), -1);
    EXPECT_EQ(file_open_raw(nullptr, 1), -1);
}

// On Linux /dev/full can be opened but refuses every write for lack of space. The layer must then
// report 0 bytes, not the 1 that was asked for.
TEST_F(FileLayer, AWriteThatWritesNothingIsNotSuccess) {
    int h = file_open("/dev/full", 3, 2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_write(h, "x", 1), 0);
    file_close(h);
}

// The file "a" would match both patterns if the name were expanded, so -1 and size 0 show that "*"
// and "?" are looked up as plain characters.
TEST_F(FileLayer, NamesAreTakenLiterally) {
    pdftools::write_file(path("a"), "abc");
    EXPECT_EQ(file_exists(path("*").c_str()), -1);
    EXPECT_EQ(file_exists(path("?").c_str()), -1);
    EXPECT_EQ(file_size(path("*").c_str()), 0u);
    EXPECT_EQ(file_size(path("a").c_str()), 3u);
}

// Purpose 3 registers a file for deletion by close_all_files, whether it is still open or already
// closed. Files opened with purpose 2 or through file_open_raw are only closed, and the name in
// intermediate_name is spared even with purpose 3.
TEST_F(FileLayer, EndOfConversionDeletesTemporaryFilesButNotTheIntermediate) {
    ds().options.intermediate_name = path("input.tmp");
    pdftools::write_file(path("input.tmp"), "in");
    const std::string closed_work = path("closed.wrk");
    const std::string open_work = path("open.wrk");
    const std::string forgotten = path("forgotten.wrk");

    int h = file_open(closed_work.c_str(), 2, 3);
    ASSERT_GE(h, 0);
    file_close(h); // closed by its owner: still deleted at the end
    ASSERT_GE(file_open(open_work.c_str(), 3, 3), 0);
    // The intermediate file opened as a work file stays all the same.
    ASSERT_GE(file_open(ds().options.intermediate_name.c_str(), 3, 3), 0);
    h = file_open(forgotten.c_str(), 2, 3);
    file_close(h);
    file_delete(forgotten.c_str()); // deleted by its owner: no longer registered
    // Puts a new file under the name that was just deleted. If file_delete had left the name
    // registered, close_all_files would remove this one as well.
    pdftools::write_file(forgotten, "someone else's");
    ASSERT_GE(file_open(path("output.pdf").c_str(), 2, 2), 0);
    ASSERT_GE(file_open_raw(path("log.txt").c_str(), 4), 0);

    close_all_files();
    EXPECT_FALSE(pdftools::file_exists(closed_work));
    EXPECT_FALSE(pdftools::file_exists(open_work));
    EXPECT_TRUE(pdftools::file_exists(path("input.tmp")));
    EXPECT_EQ(pdftools::read_file(forgotten), "someone else's");
    EXPECT_TRUE(pdftools::file_exists(path("output.pdf")));
}

// Opens 60 work files, 15 ordinary files and one raw file, 76 descriptors in all. More than one
// kind of open is used because each must be closed at the end, while only the work files are
// deleted.
TEST_F(FileLayer, EndOfConversionLeavesNoDescriptorOpen) {
    const int before = open_descriptor_count();
    for (int i = 0; i < 60; ++i) {
        ASSERT_GE(file_open(path("w" + std::to_string(i)).c_str(), 2, 3), 0);
    }
    for (int i = 0; i < 15; ++i) {
        ASSERT_GE(file_open(path("p" + std::to_string(i)).c_str(), 2, 2), 0);
    }
    ASSERT_GE(file_open_raw(path("append").c_str(), 4), 0);
    EXPECT_EQ(open_descriptor_count(), before + 76);
    close_all_files();
    EXPECT_EQ(open_descriptor_count(), before);
    for (int i = 0; i < 60; ++i) {
        EXPECT_FALSE(pdftools::file_exists(path("w" + std::to_string(i)))) << i;
    }
}

// file_delete removes the intermediate file only if delete_intermediate is set and virtual_file is
// not. It returns 0 even when it keeps the file, so a caller cannot learn from the result whether
// the file is gone.
TEST_F(FileLayer, IntermediateFileIsKeptUnderDtAndInPushConversions) {
    struct Case {
        int delete_intermediate;
        bool virtual_file;
        bool kept;
    };
    for (Case c : {Case{1, false, false}, Case{0, false, true}, Case{1, true, true}}) {
        ds().options.intermediate_name = path("kvn99int.tmp");
        ds().options.delete_intermediate = c.delete_intermediate;
        ds().push.virtual_file = c.virtual_file;
        // Both files are written again in each round, since "other" is deleted every time and
        // shows that the exception covers the intermediate name alone.
        pdftools::write_file(path("kvn99int.tmp"), "x");
        pdftools::write_file(path("other"), "x");
        EXPECT_EQ(file_delete(path("kvn99int.tmp").c_str()), 0);
        EXPECT_EQ(file_delete(path("other").c_str()), 0);
        EXPECT_EQ(pdftools::file_exists(path("kvn99int.tmp")), c.kept);
        EXPECT_FALSE(pdftools::file_exists(path("other")));
    }
}

// With virtual_file set, modes 1 and 2 on the exact intermediate name give kVirtualFileHandle,
// from file_open as well as file_open_raw. Mode 3, or the same name in capitals, goes to the disk.
TEST_F(FileLayer, VirtualIntermediateFileAnswersOnlyReadAndCreateOfTheExactName) {
    ds().options.intermediate_name = path("kvn99int.tmp");
    ds().push.virtual_file = true;
    const std::string upper = path("KVN99INT.TMP");
    EXPECT_EQ(file_open(ds().options.intermediate_name.c_str(), 1, 1), kVirtualFileHandle);
    EXPECT_EQ(file_open_raw(ds().options.intermediate_name.c_str(), 2), kVirtualFileHandle);
    // This must be checked before the mode 3 open below, which creates the file on disk.
    EXPECT_FALSE(pdftools::file_exists(path("kvn99int.tmp")));
    int disk = file_open(ds().options.intermediate_name.c_str(), 3, 1);
    EXPECT_GE(disk, 0);
    EXPECT_NE(disk, kVirtualFileHandle);
    int other_case = file_open(upper.c_str(), 2, 2);
    EXPECT_NE(other_case, kVirtualFileHandle);
    EXPECT_TRUE(pdftools::file_exists(upper));

    // The virtual handle accepts writes and reports the full count, but it has no position to
    // move, so a seek gives -1.
    EXPECT_EQ(file_write(kVirtualFileHandle, "abc", 3), 3);
    EXPECT_EQ(file_seek(kVirtualFileHandle, 0, 0), -1);
    EXPECT_EQ(file_close(kVirtualFileHandle), 0);
    close_all_files();
}

// The link points to a target that does not exist, so an open that followed it would create the
// target. Its absence afterwards proves that both ways of making a work file stopped at the link.
TEST_F(FileLayer, WorkFilesArePrivateAndNeverFollowALink) {
    const std::string target = path("target");
    const std::string link = path("QZ000001.TMP");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(file_open(link.c_str(), 2, 3), -1);
    EXPECT_EQ(file_create_exclusive(link.c_str()), kFileExists);
    EXPECT_FALSE(pdftools::file_exists(target));

    // An existing ordinary file is refused in the same way, and its contents must survive the
    // attempt.
    pdftools::write_file(path("QZ000002.TMP"), "taken");
    EXPECT_EQ(file_create_exclusive(path("QZ000002.TMP").c_str()), kFileExists);
    EXPECT_EQ(pdftools::read_file(path("QZ000002.TMP")), "taken");

    const std::string fresh = path("QZ000003.TMP");
    int h = file_create_exclusive(fresh.c_str());
    ASSERT_GE(h, 0);
    struct stat info {};
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    // Only the owner may read and write a work file; group and others get no rights.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    file_close(h);
    close_all_files(); // a created work file is registered for deletion
    EXPECT_FALSE(pdftools::file_exists(fresh));
    unlink(link.c_str());
}

// Copying a DataSegment must not copy its file tables, or two states would own the same descriptor
// and close it twice. The count stays at one more than before while both exist and falls back once
// the block ends.
TEST_F(FileLayer, ACopiedStateHasNoOpenFilesAndDestructionClosesThem) {
    const int before = open_descriptor_count();
    {
        DataSegment other;
        DsScope inner(other);
        reset_file_registry();
        ASSERT_GE(file_open(path("held").c_str(), 2, 2), 0);
        DataSegment copy(other);
        EXPECT_TRUE(copy.files.open_files.empty());
        EXPECT_TRUE(copy.files.plain_handles.empty());
        EXPECT_EQ(open_descriptor_count(), before + 1);
    }
    EXPECT_EQ(open_descriptor_count(), before);
}

// The parameter is the with_context argument of use_host, so each test below runs once in either
// call form.
class HostFiles : public FileLayer, public testing::WithParamInterface<bool> {};

// The log is compared as a whole, so an extra, missing or reordered host call fails the test. The
// last two entries are the closes that close_all_files makes for the raw handle and for "in.dat",
// which was deleted while still open.
TEST_P(HostFiles, EveryOperationGoesToTheHostInItsCallForm) {
    FakeHostFiles host;
    use_host(host, GetParam());
    host.files["in.dat"] = "abcdef";

    int in = file_open("in.dat", 1, 1);
    ASSERT_GE(in, 0);
    char buffer[4] = {};
    EXPECT_EQ(file_read(in, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(file_seek(in, 1, 0), 1);
    int out = file_open("out.dat", 2, 2);
    ASSERT_GE(out, 0);
    EXPECT_EQ(file_write(out, "xyz", 3), 3);
    EXPECT_EQ(file_close(out), 0);
    EXPECT_EQ(file_size("in.dat"), 6u);
    EXPECT_EQ(file_exists("in.dat"), 0);
    EXPECT_EQ(file_exists("nothing"), -1);
    EXPECT_EQ(file_delete("in.dat"), 0);
    // A raw open has no purpose argument, and the host sees 0 in its place.
    int raw = file_open_raw("raw.dat", 3);
    ASSERT_GE(raw, 0);
    close_all_files();

    const std::vector<std::string> expected = {"open in.dat 1 1",
                                               "read",
                                               "seek",
                                               "open out.dat 2 2",
                                               "write",
                                               "close",
                                               "size in.dat",
                                               "exists in.dat 0",
                                               "exists nothing 0",
                                               "delete in.dat",
                                               "open raw.dat 3 0",
                                               "close",
                                               "close"};
    EXPECT_EQ(host.log, expected);
    EXPECT_EQ(host.files["out.dat"], "xyz");
    EXPECT_TRUE(host.open.empty());
    EXPECT_EQ(host.seen_context, GetParam() ? &host : nullptr);
}

// A host handle stays with the host even if the callback is missing: write and seek give -1
// instead of trying a system descriptor. Close still succeeds, because the layer can drop its own
// entry without the host.
TEST_P(HostFiles, AHostHandleWithoutItsCallbackFailsAndTouchesNoDescriptor) {
    FakeHostFiles host;
    use_host(host, GetParam(), 2); // IfsOpen and IfsRead only
    host.files["in.dat"] = "abc";
    int h = file_open("in.dat", 3, 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_write(h, "zz", 2), -1);
    EXPECT_EQ(file_seek(h, 0, 0), -1);
    EXPECT_EQ(file_close(h), 0);
    EXPECT_EQ(host.files["in.dat"], "abc");
    // Name operations without a host callback use the disk.
    pdftools::write_file(path("disk"), "d");
    EXPECT_EQ(file_exists(path("disk").c_str()), 0);
    file_delete(path("disk").c_str());
    EXPECT_FALSE(pdftools::file_exists(path("disk")));
}

// The host has already opened the extra file when the layer finds no free slot, so the layer must
// close that handle again before it returns -1. Otherwise the host would hold one more handle than
// kHostHandleSlots.
TEST_P(HostFiles, AFullHostHandleTableGivesTheHostItsHandleBack) {
    FakeHostFiles host;
    use_host(host, GetParam());
    for (int i = 0; i < kHostHandleSlots; ++i) {
        ASSERT_GE(file_open(("f" + std::to_string(i)).c_str(), 2, 2), 0);
    }
    EXPECT_EQ(file_open("one-too-many", 2, 2), -1);
    EXPECT_EQ(host.log.back(), "close");
    EXPECT_EQ(host.open.size(), static_cast<std::size_t>(kHostHandleSlots));
    close_all_files();
    EXPECT_TRUE(host.open.empty());
}

// At 100 bytes a call, 1000 bytes take ten calls. If the host stops after three, 300 bytes are out
// and the result is -1, not 300; if the very first call writes nothing, the result is 0.
TEST_P(HostFiles, ShortHostWritesAreContinuedOrReportedAsFailure) {
    struct Case {
        std::int32_t max_write;
        int writes_before_failure;
        int result;
    };
    for (Case c : {Case{100, -1, 1000}, Case{100, 3, -1}, Case{100, 0, 0}}) {
        FakeHostFiles host;
        use_host(host, GetParam());
        host.max_write = c.max_write;
        host.writes_before_failure = c.writes_before_failure;
        int h = file_open("out", 2, 2);
        std::string bytes(1000, 'q');
        EXPECT_EQ(file_write(h, bytes.data(), 1000), c.result);
        // The host is local to the loop, so its files must be closed before it goes out of scope.
        close_all_files();
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutContext, HostFiles, testing::Bool());

// Checks ranges first, because the real clock decides the values. Year 2026 is stored as 46, so
// byte 1 counts from 1980; byte 6 may be 60 to allow for a leap second.
TEST_F(FileLayer, TimeStampBytes) {
    unsigned char stamp[8];
    get_time_stamp_bytes(stamp);
    EXPECT_LE(stamp[0], 6);
    EXPECT_GE(stamp[1], 46); // 2026 and later
    EXPECT_TRUE(stamp[2] >= 1 && stamp[2] <= 12);
    EXPECT_TRUE(stamp[3] >= 1 && stamp[3] <= 31);
    EXPECT_LE(stamp[4], 23);
    EXPECT_LE(stamp[5], 59);
    EXPECT_LE(stamp[6], 60);

    // With time_source set, the stamp comes from this function instead of the clock, which makes
    // exact values testable, including byte 7, for which no range was checked above.
    ds().files.time_source = [](unsigned char out[8]) {
        const unsigned char fixed[8] = {2, 46, 12, 29, 13, 5, 9, 250};
        std::copy(fixed, fixed + 8, out);
    };
    get_time_stamp_bytes(stamp);
    EXPECT_EQ(stamp[4], 13);
    EXPECT_EQ(stamp[7], 250);
}

} // namespace

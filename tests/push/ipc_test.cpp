// The inter-process layer under the helper delegation: exclusive private names, events
// across processes, and children that are watched, killed and collected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/ipc.h"
#include "tests/push/push_support.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string own_name(const char* what) {
    return "krvtest" + std::to_string(getpid()) + ":" + what;
}

class Ipc : public testing::Test {
  protected:
    void TearDown() override {
        for (const char* what : {"block", "event", "open"}) {
            ipc::shm_remove(own_name(what));
        }
    }
    pushtest::Watchdog watchdog{60};
};

// A name is created only when it is new, and only its owner may use the object.
TEST_F(Ipc, NamesAreExclusiveAndPrivate) {
    ipc::SharedRegion region;
    ASSERT_EQ(ipc::shm_create(own_name("block"), 10000, region), ipc::CreateResult::created);
    struct stat st {};
    ASSERT_EQ(stat(("/dev/shm/" + own_name("block")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<unsigned char*>(region.address)[9999], 0);
    ipc::SharedRegion again;
    EXPECT_EQ(ipc::shm_create(own_name("block"), 10000, again), ipc::CreateResult::name_taken);
    ipc::Event event;
    ASSERT_EQ(ipc::event_create(own_name("event"), event), ipc::CreateResult::created);
    ipc::Event second;
    EXPECT_EQ(ipc::event_create(own_name("event"), second), ipc::CreateResult::name_taken);
    EXPECT_EQ(ipc::shm_create("a/b", 100, again), ipc::CreateResult::failed);

    // An object others may read or write is not trusted.
    int fd = shm_open(("/" + own_name("open")).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    fchmod(fd, 0644);
    close(fd);
    EXPECT_FALSE(ipc::shm_attach(own_name("open"), 1, again));
    EXPECT_TRUE(ipc::shm_attach(own_name("block"), 10000, again));
    EXPECT_FALSE(ipc::shm_attach(own_name("block"), 20000, region)); // too small
    ipc::shm_detach(again);
    ipc::shm_detach(region);
    ipc::event_close(event);
}

// A manual-reset event stays set until reset, times out while not set, and wakes a waiter
// in another process.
TEST_F(Ipc, EventsWorkAcrossProcesses) {
    ipc::Event event;
    ASSERT_EQ(ipc::event_create(own_name("event"), event), ipc::CreateResult::created);
    auto began = Clock::now();
    EXPECT_FALSE(ipc::event_wait(event, 200));
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(200));
    ipc::event_set(event);
    EXPECT_TRUE(ipc::event_wait(event, 0));
    EXPECT_TRUE(ipc::event_wait(event, 1000)); // still set
    ipc::event_reset(event);
    EXPECT_FALSE(ipc::event_is_set(event));

    std::string name = own_name("event");
    EXPECT_TRUE(pushtest::in_child([&]() -> std::string {
        ipc::Event other;
        if (!ipc::event_open(name, other)) {
            return "the child cannot open the event";
        }
        ipc::sleep_ms(100);
        ipc::event_set(other);
        return "";
    }));
    EXPECT_TRUE(ipc::event_wait(event, 5000));
    ipc::event_close(event);
}

// Only an absolute program is started; a started child is watched, killed and collected.
TEST_F(Ipc, ChildrenAreStartedByPathWatchedAndCollected) {
    ipc::Child child;
    EXPECT_FALSE(ipc::spawn("sleep", {"sleep", "10"}, child)); // no search of PATH
    ASSERT_TRUE(ipc::spawn("/bin/sleep", {"sleep", "10"}, child));
    EXPECT_TRUE(ipc::child_running(child));
    EXPECT_FALSE(ipc::child_wait_end(child, 100));
    EXPECT_EQ(getpgid(child.pid), child.pid); // a process group of its own
    ipc::child_kill_and_reap(child);
    EXPECT_FALSE(ipc::child_running(child));
    EXPECT_TRUE(pushtest::no_children_left());

    ASSERT_TRUE(ipc::spawn("/bin/true", {"true"}, child));
    EXPECT_TRUE(ipc::child_wait_end(child, 30000));
    ipc::child_reap(child);
    EXPECT_TRUE(pushtest::no_children_left());
}

} // namespace

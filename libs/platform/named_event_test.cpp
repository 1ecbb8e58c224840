/*
 * Exercises named events and named locks within one process and against child processes. Each test
 * keeps its files in a temporary folder of its own, and the handles' scopes decide when an event
 * or lock ends. Children report progress through a line on stdout and their result through the
 * exit code. EXPECT_FALSE on a bare Result expects an error; on value() it expects success with
 * nothing found or held.
 */
#include "platform/named_event.h"

#include <cstdint>
#include <fstream>

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/testing/test_support.h"

namespace fs = std::filesystem;

namespace tulmo::platform {
namespace {

using testing::TempDir;

// Starts the test child in an event mode and waits for its "ready".
Process start_waiter(const fs::path& event, int timeout_ms) {
    auto o = testing::testchild({"event-wait", event.string(), std::to_string(timeout_ms)});
    o.stdout_mode = StdioMode::capture;
    auto child = spawn_process(o);
    EXPECT_TRUE(child) << child.error().text();
    UniqueFd out = child->take_stdout();
    // Returning only after this line keeps the caller from setting the event before the child has
    // reported itself; the read is given 5000 ms.
    EXPECT_EQ(testing::read_line(out.get(), 5000), "ready");
    return std::move(*child);
}

TEST(NamedEvent, AutoAndManualResetInOneProcess) {
    TempDir dir;
    struct Case {
        EventReset reset;
        bool second_wait;  // what a second wait after one set finds
    };
    for (Case c : {Case{EventReset::automatic, false}, Case{EventReset::manual, true}}) {
        SCOPED_TRACE(c.reset == EventReset::manual ? "manual" : "auto");
        fs::path path = dir / (c.reset == EventReset::manual ? "m.event" : "a.event");
        auto ev = NamedEvent::create_path(path, c.reset, false);
        ASSERT_TRUE(ev) << ev.error().text();
        EXPECT_EQ(ev->reset_kind(), c.reset);
        // A time-out of 0 only polls, so these checks need no delay: unset, then set, then a
        // second look that fails for auto reset and succeeds for manual.
        EXPECT_FALSE(ev->wait(0));
        ev->set();
        EXPECT_TRUE(ev->wait(0));
        EXPECT_EQ(ev->wait(0), c.second_wait);
        ev->set();
        ev->reset();
        EXPECT_FALSE(ev->wait(10));
    }
    auto initially = NamedEvent::create_path(dir / "i.event", EventReset::manual, true);
    ASSERT_TRUE(initially);
    EXPECT_TRUE(initially->is_set());
}

TEST(NamedEvent, LastHandleRemovesTheEventAndOpenFindsOnlyLiveOnes) {
    TempDir dir;
    fs::path path = dir / "Tulmo.Quit.test.event";
    EXPECT_FALSE(NamedEvent::open_path(path).value());
    {
        // Creating, setting and closing with nobody else holding it: no trace.
        auto lone = NamedEvent::create_path(path, EventReset::manual, false);
        ASSERT_TRUE(lone);
        lone->set();
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(NamedEvent::open_path(path).value());

    // This handle stays open to the end, so closing `other` below leaves the file and its state in
    // place.
    auto holder = NamedEvent::create_path(path, EventReset::manual, false);
    ASSERT_TRUE(holder);
    {
        // A second create opens the same event: its kind and state win.
        auto other = NamedEvent::create_path(path, EventReset::automatic, true);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->reset_kind(), EventReset::manual);
        EXPECT_FALSE(other->is_set());
        other->set();
    }
    EXPECT_TRUE(holder->is_set());
    auto opened = NamedEvent::open_path(path);
    ASSERT_TRUE(opened && *opened);
    EXPECT_TRUE((*opened)->wait(0));
}

TEST(NamedEvent, LeftoverOfDeadHolderCountsAsNoEvent) {
    TempDir dir;
    fs::path path = dir / "stale.event";
    {
        // What a killed holder leaves: a set, manual event file nobody locks.
        const std::uint32_t words[4] = {1, 0x31564554, 1, 0};
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(words), sizeof words);
    }
    EXPECT_FALSE(NamedEvent::open_path(path).value());
    EXPECT_FALSE(fs::exists(path));
    // These 7 bytes would fail the 16-byte size check, but the lock probe comes first and removes
    // the unlocked file unread.
    std::ofstream(path) << "garbage";
    auto fresh = NamedEvent::create_path(path, EventReset::automatic, false);
    ASSERT_TRUE(fresh) << fresh.error().text();
    EXPECT_FALSE(fresh->is_set());
    EXPECT_EQ(fresh->reset_kind(), EventReset::automatic);
}

TEST(NamedEvent, SetAndWaitAcrossProcesses) {
    TempDir dir;
    // Another process sets; we wait.
    fs::path mine = dir / "show.event";
    auto show = NamedEvent::create_path(mine, EventReset::automatic, false);
    ASSERT_TRUE(show);
    auto setter = spawn_process(testing::testchild({"event-set", mine.string()}));
    ASSERT_TRUE(setter);
    EXPECT_EQ(setter->wait().value_or(-1), 0);
    // The setter has exited by now, so the state is already 1 and the wait returns at once; the
    // event outlives the setter's handle because show holds it.
    EXPECT_TRUE(show->wait(2000));

    // Manual reset: one set releases every waiter of other processes.
    fs::path quit_path = dir / "quit.event";
    auto quit = NamedEvent::create_path(quit_path, EventReset::manual, false);
    ASSERT_TRUE(quit);
    Process a = start_waiter(quit_path, 5000);
    Process b = start_waiter(quit_path, 5000);
    // Works whether or not the children already sleep: the state stays 1, so a late waiter finds
    // it too.
    quit->set();
    EXPECT_EQ(a.wait().value_or(-1), 0);
    EXPECT_EQ(b.wait().value_or(-1), 0);

    // Auto reset: one set releases exactly one of two waiters.
    fs::path one_path = dir / "one.event";
    auto one = NamedEvent::create_path(one_path, EventReset::automatic, false);
    ASSERT_TRUE(one);
    Process c = start_waiter(one_path, 300);
    Process d = start_waiter(one_path, 300);
    one->set();
    // One waiter swaps the state from 1 to 0; the other finds 0 and runs out its 300 ms, so the
    // sum is 1 + 0.
    int released = (c.wait().value_or(-1) == 0) + (d.wait().value_or(-1) == 0);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(one->is_set());
}

TEST(NamedLock, HeldUntilHolderDropsItOrDies) {
    TempDir dir;
    fs::path path = dir / "Tulmo.UI.test.lock";
    EXPECT_FALSE(NamedLock::is_held_path(path).value());
    {
        auto lock = NamedLock::try_acquire_path(path);
        ASSERT_TRUE(lock && *lock);
        EXPECT_TRUE(NamedLock::is_held_path(path).value());
        // Refused within the same process too: the claim belongs to the handle, not to the
        // process.
        EXPECT_FALSE(NamedLock::try_acquire_path(path).value());
    }
    EXPECT_FALSE(NamedLock::is_held_path(path).value());

    auto o = testing::testchild({"lock", path.string()});
    o.stdout_mode = StdioMode::capture;
    auto holder = spawn_process(o);
    ASSERT_TRUE(holder);
    UniqueFd out = holder->take_stdout();
    ASSERT_EQ(testing::read_line(out.get(), 5000), "ready");
    EXPECT_TRUE(NamedLock::is_held_path(path).value());
    // Testing does not take the lock: the holder's claim is never disturbed.
    EXPECT_FALSE(NamedLock::try_acquire_path(path).value());
    // SIGKILL leaves the child no chance to clean up, so the lock has to end with the process
    // itself. Waiting for the child makes sure it is gone before the check.
    ASSERT_TRUE(holder->kill(SIGKILL));
    ASSERT_TRUE(holder->wait());
    EXPECT_FALSE(NamedLock::is_held_path(path).value());
    EXPECT_TRUE(NamedLock::try_acquire_path(path).value());
}

TEST(NamedLock, NamesAreOneComponentOfTheRuntimeFolder) {
    TempDir dir;
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    auto lock = NamedLock::try_acquire("Tulmo.UI.test");
    ASSERT_TRUE(lock && *lock);
    EXPECT_EQ((*lock)->path(), dir / "tulmo" / "Tulmo.UI.test.lock");
    EXPECT_TRUE(NamedLock::is_held("Tulmo.UI.test").value());
    // An empty name, a folder reference or a slash would not name a single file inside the runtime
    // folder; locks and events must both refuse these with an error.
    for (const char* bad : {"", ".", "..", "a/b"}) {
        EXPECT_FALSE(NamedLock::try_acquire(bad)) << bad;
        EXPECT_FALSE(NamedEvent::create(bad, EventReset::manual, false)) << bad;
    }
}

}  // namespace
}  // namespace tulmo::platform

/*
 * Checks the join list, detached starts, error texts and the set-once slot using real threads and
 * real sleeps. The join test holds its workers on a quit flag, releases them together and then
 * reads the log that the joins left in a temporary data folder. Timing checks use bounds instead
 * of exact values, because the scheduler may add delay.
 */
#include "threads/worker_threads.h"

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "base/panic.h"
#include "base/quit_flag.h"

#include "controller/controller_slot.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

using testing::ShellFolders;

TEST(JoinList, SlowJoinsAreLoggedInListOrderWhateverOrderThreadsEnd) {
    // Declared first, so it is destroyed last and the log stays in the temporary folder for the
    // whole test.
    ShellFolders dir;
    base::QuitFlag quit;
    JoinList list;
    std::atomic<int> done{0};
    auto worker = [&](int linger_ms) {
        // linger_ms is copied because it is gone once worker returns; the captured locals outlive
        // the threads, which join_all ends.
        return [&, linger_ms] {
            while (!quit.is_set()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(linger_ms));
            ++done;
        };
    };
    // The second thread ends last but the third, itself slow, is only joined
    // after it: its wait then counts from the second's end.
    ASSERT_TRUE(start_thread(&list, "tulmo-fast", worker(0)));
    ASSERT_TRUE(start_thread(&list, "tulmo-slow", worker(400)));
    // Both sleeps start at the quit flag: this one ends near 200 ms, while the join before it
    // blocks until about 400 ms, so its own wait is near zero.
    ASSERT_TRUE(start_thread(&list, "tulmo-slower-yet", worker(200)));
    ASSERT_TRUE(start_thread(&list, "tulmo-panics", [&] {
        while (!quit.is_set()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        base::panic("yarıda kaldı");
    }));
    EXPECT_EQ(list.names(), (std::vector<std::string>{"tulmo-fast", "tulmo-slow",
                                                      "tulmo-slower-yet", "tulmo-panics"}));
    quit.set();
    std::int64_t total = list.join_all();
    // The panicking thread never reaches the counter, so three of the four count.
    EXPECT_EQ(done.load(), 3);
    EXPECT_GE(total, 400);

    auto log = dir.log_texts();
    ASSERT_EQ(log.size(), 1u) << "only the slow join; the ones already ended wait about 0 ms";
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log[0], m, std::regex("kapanış: tulmo-slow (\\d+) ms bekletti")))
        << log[0];
    EXPECT_GE(std::stoll(m[1]), kSlowJoinMs);
    EXPECT_LE(std::stoll(m[1]), total);
}

TEST(JoinList, DetachedThreadsAreNotKept) {
    JoinList list;
    std::atomic<bool> ran{false};
    ASSERT_TRUE(start_thread(nullptr, "tulmo-loose", [&] { ran = true; }));
    EXPECT_EQ(list.size(), 0u);
    // Nothing can join a detached thread, so the test polls for up to 5000 times 2 ms, about ten
    // seconds.
    for (int i = 0; i < 5000 && !ran; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(ran);
}

TEST(JoinList, SystemErrorTextIsTheInnermostCause) {
    base::Error e = base::errno_error("iş parçacığı oluşturulamadı: tulmo-duck", EAGAIN);
    EXPECT_EQ(system_error_text(e), base::errno_text(EAGAIN));
    // Without causes the error's own message is used.
    EXPECT_EQ(system_error_text(base::Error("yalın")), "yalın");
}

TEST(ControllerSlot, IsFilledOnceOnly) {
    SetOnce<int> slot;
    EXPECT_FALSE(slot.get());
    EXPECT_TRUE(slot.set(5));
    EXPECT_FALSE(slot.set(6));
    EXPECT_EQ(slot.get(), 5);
    EXPECT_FALSE(controller_slot().get()) << "empty until start-up stores the Controller";
}

}  // namespace
}  // namespace tulmo::core

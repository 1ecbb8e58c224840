/*
 * Runs real named threads to check how names are cut, how a panic or a stray exception reaches the
 * hook, and how a quit flag ends a sleep. Each test that starts a thread joins it before looking
 * at the results, and the panic tests keep a `PanicCatcher` alive around that.
 */
#include "base/thread.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/panic.h"
#include "base/quit_flag.h"

namespace tulmo::base {
namespace {

// Collects what the hook saw; restores "no hook" afterwards.
class PanicCatcher {
  public:
    PanicCatcher() {
        // The hook holds `this`, so the destructor has to unset it before the members go.
        set_panic_hook([this](const PanicInfo& info) {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(info);
        });
    }
    ~PanicCatcher() { set_panic_hook(nullptr); }
    std::vector<PanicInfo> seen() {
        // The hook may run on another thread, so the list is copied under the lock.
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

  private:
    std::mutex m_mutex;
    std::vector<PanicInfo> m_seen;
};

TEST(Thread, OsNameIsCutToFifteenBytesOnACharacterBoundary) {
    EXPECT_EQ(os_thread_name("tulmo-status"), "tulmo-status");
    // 17 bytes, all ASCII: the cut at 15 drops just "er".
    EXPECT_EQ(os_thread_name("tulmo-voice-meter"), "tulmo-voice-met");
    EXPECT_EQ(os_thread_name("tulmo-record-12345"), "tulmo-record-12");
    // The second "ı" takes bytes 15 and 16: it does not fit and is dropped
    // whole, leaving 14 bytes.
    EXPECT_EQ(os_thread_name("tulmo-kısaa-xış"), "tulmo-kısaa-x");
}

TEST(Thread, RunsWithItsFullNameAndJoins) {
    std::string seen;
    auto t = Thread::spawn("tulmo-voice-meter", [&] { seen = current_thread_name(); });
    ASSERT_TRUE(t.has_value());
    // The body writes `seen` by reference; joining puts that write before the read below.
    t->join();
    EXPECT_EQ(seen, "tulmo-voice-meter");
    EXPECT_FALSE(t->joinable());
}

TEST(Panic, APanicOnANamedThreadReachesTheHookWithItsPlaceAndStack) {
    PanicCatcher catcher;
    std::atomic<bool> after{false};
    // The panic call must stay exactly two lines below this one; a line added between them breaks
    // the check of the place.
    const unsigned line = __LINE__ + 2;
    auto t = Thread::spawn("tulmo-duck", [&] {
        panic("kısma bozuldu");
        after = true;  // never reached: the thread unwinds
    });
    ASSERT_TRUE(t.has_value());
    t->join();
    auto seen = catcher.seen();
    // Exactly one: `thread_main` catches the unwinding panic without reporting it a second time.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, "kısma bozuldu");
    EXPECT_EQ(seen[0].thread, "tulmo-duck");
    EXPECT_EQ(seen[0].line, line);
    EXPECT_NE(seen[0].file.find("thread_test.cpp"), std::string::npos);
    EXPECT_EQ(seen[0].location_text(), seen[0].file + ":" + std::to_string(line));
    EXPECT_FALSE(seen[0].stack.empty());
    EXPECT_FALSE(after.load());
}

TEST(Panic, AStrayExceptionIsRecordedWithAnUnknownPlace) {
    PanicCatcher catcher;
    // `thread_main` passes on only the exception's text, so no file or line is known.
    auto t = Thread::spawn("tulmo-preload", [] { throw std::runtime_error("beklenmedik"); });
    ASSERT_TRUE(t.has_value());
    t->join();
    auto seen = catcher.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, "beklenmedik");
    EXPECT_EQ(seen[0].location_text(), "?");
    EXPECT_EQ(seen[0].thread, "tulmo-preload");
}

TEST(QuitFlag, SleepEndsEarlyOnceSet) {
    QuitFlag quit;
    EXPECT_TRUE(quit.sleep_unless_set(1));
    // The lambda holds its own copy, yet the sleep below ends early: copies share one flag.
    auto t = Thread::spawn("tulmo-test-quit", [quit] { quit.set(); });
    ASSERT_TRUE(t.has_value());
    t->join();
    EXPECT_FALSE(quit.sleep_unless_set(60'000));  // returns at once, not after a minute
    QuitFlag copy = quit;
    EXPECT_TRUE(copy.is_set());
}

}  // namespace
}  // namespace tulmo::base

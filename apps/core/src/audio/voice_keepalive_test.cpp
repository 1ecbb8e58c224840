// The microphone keep-alive on an injected clock with a fake opener: its
// growing pauses, its single log line per release, and the release itself.

#include "audio/voice_keepalive.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

// Drives ensure_voice_keepalive by hand: the tests set the fake time and call it, while the opener
// runs on a real thread and counts its calls in Fake. The fake time moves only when a test writes
// it, so wait_ended and wait_opens poll that thread in real time. `fail` is not atomic and has to
// be set before the first start.
struct Fake {
    std::atomic<int> opens{0};
    bool fail = true;
};

struct Session final : KeepAliveSession {
    bool drain() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
};

// The lambdas share ownership of `fake` and `now` because nobody joins the keep-alive thread, so
// its opener may still run after the test has returned.
VoiceKeepAlive keepalive(std::shared_ptr<Fake> fake, std::shared_ptr<std::int64_t> now) {
    VoiceKeepAlive k;
    k.clock = [now] { return *now; };
    k.next_attempt_ms = *now;
    k.opener = [fake]() -> base::Result<std::unique_ptr<KeepAliveSession>> {
        fake->opens.fetch_add(1);
        if (fake->fail) return base::fail("mikrofon bulunamadı");
        return std::make_unique<Session>();
    };
    return k;
}

// Returns at once when nothing runs. After 10 s it gives up without failing, leaving that to the
// caller's expectations.
void wait_ended(VoiceKeepAlive& k) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (k.running && !k.running->ended->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The opener runs on the keep-alive's own thread, which may start late.
void wait_opens(const Fake& fake, int n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fake.opens.load() < n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int count(const std::string& log, const std::string& line) {
    int n = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
}

TEST(VoiceKeepAlive, FailingMicrophoneIsRetriedAtGrowingPausesAndLogsOnce) {
    auto fake = std::make_shared<Fake>();
    auto now = std::make_shared<std::int64_t>(0);
    VoiceKeepAlive k = keepalive(fake, now);
    ::testing::internal::CaptureStderr();
    std::vector<std::int64_t> attempts;
    // Steps of 500 ms divide every pause, so attempts land exactly on 0, 3000, 9000, 21000, 45000,
    // 93000, 153000, 213000 and 273000: eight pauses within the range.
    for (std::int64_t t = 0; t <= 300'000; t += 500) {
        *now = t;
        const int before = fake->opens.load();
        ensure_voice_keepalive(k, true);
        // The attempt must be over before its open is counted, and before the next step can see
        // that it failed.
        wait_ended(k);
        if (fake->opens.load() > before) attempts.push_back(t);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    std::vector<std::int64_t> pauses;
    for (std::size_t i = 1; i < attempts.size(); ++i)
        pauses.push_back(attempts[i] - attempts[i - 1]);
    // Fatal, since the comparison below reads seven elements.
    ASSERT_GE(pauses.size(), 7u);
    EXPECT_EQ(attempts[0], 0);
    const std::vector<std::int64_t> want{3000, 6000, 12000, 24000, 48000, 60000, 60000};
    EXPECT_EQ(std::vector<std::int64_t>(pauses.begin(), pauses.begin() + 7), want);
    EXPECT_EQ(count(log, "ses değiştirici: mikrofon açılamadı: mikrofon bulunamadı"), 1) << log;
}

TEST(VoiceKeepAlive, ReleaseLogsAndTheNextStartWaitsForItsTime) {
    auto fake = std::make_shared<Fake>();
    fake->fail = false;
    auto now = std::make_shared<std::int64_t>(0);
    VoiceKeepAlive k = keepalive(fake, now);
    ::testing::internal::CaptureStderr();
    ensure_voice_keepalive(k, false);  // nothing running: nothing said
    ensure_voice_keepalive(k, true);
    EXPECT_TRUE(k.running);
    *now = 400;
    ensure_voice_keepalive(k, false);
    EXPECT_FALSE(k.running);
    *now = 800;
    ensure_voice_keepalive(k, true);
    EXPECT_FALSE(k.running);  // 3 s after the previous start
    *now = 3000;
    // The limit is inclusive: exactly 3000 ms after the start at 0 is enough.
    ensure_voice_keepalive(k, true);
    EXPECT_TRUE(k.running);
    ensure_voice_keepalive(k, false);
    // The release does not wait for the thread, so the second open may still be to come.
    wait_opens(*fake, 2);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // One line each for the releases at 400 and 3000.
    EXPECT_EQ(count(log, "ses değiştirici: mikrofon bırakıldı"), 2) << log;
    EXPECT_EQ(fake->opens.load(), 2);
}

}  // namespace
}  // namespace tulmo::core

#include "ipc/accept_errors.h"

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

TEST(AcceptFailureLog, OneLineAMinuteWhileAcceptsKeepFailing) {
    AcceptFailureLog log;
    const auto t0 = AcceptFailureLog::Clock::time_point{} + std::chrono::hours(1);
    int lines = 0;
    std::string last;
    // Two minutes of failures every 250 ms: the first, then one a minute.
    for (int i = 0; i < 480; ++i) {
        if (auto line =
                log.failed("Too many open files", t0 + i * std::chrono::milliseconds(250))) {
            ++lines;
            last = *line;
        }
    }
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(last,
              "ipc: istemci bağlantısı: Too many open files; son bir dakikada 240 kez daha, "
              "yeniden deneniyor");
    // An accepted connection ends the run; the next failure is logged at once.
    log.accepted();
    auto next = log.failed("x", t0 + std::chrono::seconds(121));
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, "ipc: istemci bağlantısı: x; yeniden deneniyor");
}

}  // namespace
}  // namespace tulmo::core

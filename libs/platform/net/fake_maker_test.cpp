// The fake maker service itself: what the download tests rely on.

#include "platform/testing/fake_maker.h"

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/net/http_client.h"

namespace tulmo::platform::net {
namespace {

using platform::testing::FakeMaker;
using namespace std::chrono_literals;

// Walks one file through a full answer, ranges, refused names and a scripted answer, then checks
// the log. The request order matters, because the log is read by index at the end.
TEST(FakeMaker, ServesToolsAnswersRangesAndRefusesNames) {
    ::unsetenv("http_proxy");
    std::string why;
    auto fake = FakeMaker::start(&why);
    // A service that cannot start skips the test with its reason instead of failing it.
    if (!fake) GTEST_SKIP() << why;
    fake->serve("a.bin", "0123456789");
    auto whole = http_request("GET", fake->url("/tools/a.bin"), "", std::nullopt, 100);
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, "0123456789");
    auto part =
        http_request("GET", fake->url("/tools/a.bin"), "Range: bytes=4-\r\n", std::nullopt, 100);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "456789");
    // The file has offsets 0 to 9, so 10 is the first one past the end. http_request reports 416
    // as a status, not as an error, hence the ASSERT_TRUE.
    auto beyond =
        http_request("GET", fake->url("/tools/a.bin"), "Range: bytes=10-\r\n", std::nullopt, 100);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->status, 416);
    // The client sends the path as a separate request target, so libcurl does not fold the ".."
    // away before the service sees it.
    for (const char* bad : {"/tools/../a.bin", "/tools/x/a.bin", "/tools/..a"}) {
        auto r = http_request("GET", fake->url(bad), "", std::nullopt, 100);
        ASSERT_TRUE(r) << bad << ": " << r.error().text();
        EXPECT_EQ(r->status, 400) << bad;
    }
    fake->scenario("/tools/a.bin", {{"extra_bytes", 3}, {"no_length", true}, {"delay_ms", 100}});
    auto extra = http_request("GET", fake->url("/tools/a.bin"), "", std::nullopt, 100);
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->body, "0123456789xxx");

    // One whole, one partial, one beyond the end, three bad names and one scripted request make 7.
    auto log = fake->wait_requests(7);
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].request_line, "GET /tools/a.bin HTTP/1.1");
    EXPECT_EQ(log[1].header("Range"), "bytes=4-");
}

TEST(FakeMaker, EndsAfterItsIdleLimit) {
    std::string why;
    auto fake = FakeMaker::start(&why, {.idle_seconds = 1});
    if (!fake) GTEST_SKIP() << why;
    // Waits well past the one-second idle limit, so the request below finds nobody listening and
    // fails in the sending step.
    std::this_thread::sleep_for(2500ms);
    HttpRequest req;
    req.url = fake->url("/tools/x");
    req.timeouts = {500ms, 500ms, 500ms};
    auto r = http_request(req, 100);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "istek gönderilemedi (internet bağlantısı?)");
}

}  // namespace
}  // namespace tulmo::platform::net

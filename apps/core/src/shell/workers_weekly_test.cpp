/*
 * Checks how weekly play counts are sent to a local fake server. Each test counts plays through
 * play(), triggers a report with maintenance_cycle at a multiple of kMark, and then looks at the
 * requests received, the batch kept for a retry and the log text. Sending happens on another
 * thread, so posts() waits for a request to arrive and settle() for the sender to finish. The
 * controller's pending batch and the log are read only after settle().
 */
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "base/log.h"
#include "platform/testing/fake_maker.h"

#include "cloud/session.h"
#include "controller/controller.h"
#include "controller/housekeeping.h"
#include "controller/testing/controller_testing.h"
#include "shell/workers.h"

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;
using platform::testing::FakeMaker;
using platform::testing::FakeRequest;

// A cycle number at which maintenance sends the report; the tests use its multiples for the later
// reports.
constexpr std::uint64_t kMark = 4800;

class WeeklyReport : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(core.state);
        std::string why;
        fake = FakeMaker::start(&why);
        ASSERT_TRUE(fake) << why;
        ::setenv("TULMO_SERVER", fake->base().c_str(), 1);
        // Token and user are the same as in the session made below.
        fake->add_user("tok-w", {{"id", "u"}, {"name", "n"}, {"username", "m"}});
        ControllerGuard c = lock_controller(core.state);
        c->cloud = std::make_shared<cloud::CloudSession>(
            core.dirs.data(), nullptr,
            cloud::CloudSaved{"tok-w", INT64_MAX, CloudUser{"u", "n", "m", std::nullopt}});
        // Plays are counted only with this setting on; the last test switches it off.
        c->settings.discord_weekly = true;
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override {
        (void)::testing::internal::GetCapturedStderr();
        fake.reset();
        ::unsetenv("TULMO_SERVER");
    }
    void play(const std::string& name, std::optional<std::string> remote = std::nullopt) {
        ControllerGuard c = lock_controller(core.state);
        Sound s;
        s.name = name;
        s.remote_id = std::move(remote);
        count_weekly_play(c, s);
    }
    // Returns the report requests seen so far, after polling until there are at_least of them or
    // about 3 s (300 rounds of 10 ms) have passed. It may return fewer, so callers check the size.
    // With 0 it takes one reading and does not wait, which is why settle() goes first there.
    std::vector<FakeRequest> posts(std::size_t at_least) {
        std::vector<FakeRequest> out;
        for (int i = 0; i < 300; ++i) {
            // The server's full request list is read again in each round, so the earlier copies
            // must go.
            out.clear();
            for (auto& r : fake->requests())
                if (r.path == "/v1/cloud/discord/plays") out.push_back(r);
            if (out.size() >= at_least) break;
            std::this_thread::sleep_for(10ms);
        }
        return out;
    }
    // Waits for the sending thread's end (its retry, when any, is stored).
    void settle() {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!weekly_reports_settled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(weekly_reports_settled());
    }
    // True while a batch is kept for a later attempt.
    bool pending() { return lock_controller(core.state)->pending_weekly_batch.has_value(); }
    // Returns what was logged since the last call and starts a new capture, so each check sees
    // only its own step and TearDown still finds a capture to end.
    std::string log() {
        std::string out = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        return out;
    }

    testing::TestCore core;
    std::unique_ptr<FakeMaker> fake;
};

TEST_F(WeeklyReport, ARetriedReportKeepsItsBatchAndLaterPlaysWait) {
    play("a");
    play("a");
    play("b", "cloud-1");
    // One 503 and then normal answers: the first attempt fails and the retry succeeds.
    fake->scenario("/v1/cloud/discord/plays", {{"status", 503}, {"times", 1}});
    maintenance_cycle(core.state, kMark);
    auto first = posts(1);
    ASSERT_EQ(first.size(), 1u);
    // Kept whole, to compare the retry with it field by field.
    const auto body = first[0].request_json;
    ASSERT_TRUE(body["batch"].is_string());
    const std::string batch = body["batch"];
    EXPECT_EQ(batch.size(), 16u);
    EXPECT_EQ(batch.find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_EQ(body["items"].size(), 2u);
    // The order of the items is left open, so each is recognised by its name. Two plays of "a"
    // make one item with n = 2.
    for (const auto& item : body["items"]) {
        if (item["name"] == "a") {
            EXPECT_EQ(item, (nlohmann::json{{"n", 2}, {"name", "a"}, {"sound_id", nullptr}}));
        } else {
            EXPECT_EQ(item, (nlohmann::json{{"n", 1}, {"name", "b"}, {"sound_id", "cloud-1"}}));
        }
    }
    // The request is visible before its answer has been handled; only after this wait is the
    // outcome stored.
    settle();
    EXPECT_TRUE(pending());
    EXPECT_NE(log().find("haftanın sesleri gönderilemedi, sonra yeniden: sunucu hatası (HTTP 503)"),
              std::string::npos);

    play("c");  // waits for the mark after the retry
    maintenance_cycle(core.state, 2 * kMark);
    auto second = posts(2);
    ASSERT_EQ(second.size(), 2u);
    // The same batch id and items as before: the retry is recognisable as the same report, and "c"
    // is not slipped into it.
    EXPECT_EQ(second[1].request_json, body);
    settle();
    EXPECT_FALSE(pending());
    maintenance_cycle(core.state, 3 * kMark);
    auto third = posts(3);
    ASSERT_EQ(third.size(), 3u);
    EXPECT_EQ(third[2].request_json["items"],
              (nlohmann::json::array({{{"n", 1}, {"name", "c"}, {"sound_id", nullptr}}})));
    // New content gets a new batch id.
    EXPECT_NE(third[2].request_json["batch"], batch);
    // Nothing counted: nothing sent.
    maintenance_cycle(core.state, 4 * kMark);
    // Waits for a sender that should not exist, so that a stray fourth request would be counted
    // below.
    settle();
    EXPECT_EQ(posts(0).size(), 3u);
}

TEST_F(WeeklyReport, RefusalsDropTheReport) {
    play("a");
    fake->scenario("/v1/cloud/discord/plays",
                   {{"status", 400},
                    {"json", {{"error", {{"code", "bad_request"}, {"message", "olmaz"}}}}},
                    {"times", 1}});
    maintenance_cycle(core.state, kMark);
    ASSERT_EQ(posts(1).size(), 1u);
    settle();
    // Unlike the 503 above, a 400 is final: the batch is not kept for another attempt.
    EXPECT_FALSE(pending());
    const std::string refused = log();
    EXPECT_NE(refused.find("haftanın sesleri gönderilemedi: olmaz"), std::string::npos) << refused;

    // Signed out: dropped without a request.
    {
        ControllerGuard c = lock_controller(core.state);
        // A session without saved credentials stands for the signed-out user.
        c->cloud = std::make_shared<cloud::CloudSession>(core.dirs.data(), nullptr, std::nullopt);
    }
    play("b");
    maintenance_cycle(core.state, 2 * kMark);
    settle();
    EXPECT_FALSE(pending());
    // Still only the refused request from the first half.
    EXPECT_EQ(posts(0).size(), 1u);
    EXPECT_NE(log().find("haftanın sesleri gönderilemedi: Discord ile giriş yapman gerekiyor"),
              std::string::npos);
}

TEST_F(WeeklyReport, SwitchedOffNothingIsCountedAndThePendingReportGoes) {
    play("a");
    fake->scenario("/v1/cloud/discord/plays", {{"status", 503}});
    maintenance_cycle(core.state, kMark);
    ASSERT_EQ(posts(1).size(), 1u);
    settle();
    // Makes sure there is a kept batch; without one the check at the end would prove nothing.
    ASSERT_TRUE(pending());
    {
        ControllerGuard c = lock_controller(core.state);
        c->settings.discord_weekly = false;
    }
    play("b");
    // With the setting off, the play is not even recorded.
    EXPECT_TRUE(lock_controller(core.state)->weekly_plays.empty());
    maintenance_cycle(core.state, 2 * kMark);
    settle();
    EXPECT_FALSE(pending());
    // The kept batch was discarded without being sent again.
    EXPECT_EQ(posts(0).size(), 1u);
}

}  // namespace
}  // namespace tulmo::core

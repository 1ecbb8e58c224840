/*
 * Runs the phone remote loop on a virtual clock against a local fake server and checks its
 * requests, their timing and the events it publishes. The fixture points TULMO_SERVER at the fake
 * and fills a small library; its run() starts a fresh loop on the test's own thread and returns
 * the requests it made. Time moves only when the loop sleeps, so intervals come out exact and
 * minutes of polling need no real waiting. Replies and failures are set on the fake before a run,
 * or in the tick callback during one.
 */
#include <chrono>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "platform/testing/fake_maker.h"

#include "cloud/session.h"
#include "controller/controller.h"
#include "controller/settings_apply.h"
#include "controller/testing/controller_testing.h"
#include "controller/voices.h"
#include "shell/discord_loops.h"
#include "store/db.h"
#include "store/sounds.h"

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;
using platform::testing::FakeMaker;
using Clock = std::chrono::steady_clock;

TEST(PhoneRemoteDigest, IsSipHash13WithZeroKeysOverCountAndNames) {
    // Reference values from OpenSSL's SIPHASH MAC (c-rounds 1, d-rounds 3).
    EXPECT_EQ(names_digest({}), 0xbd60acb658c79e45ULL);
    // Hashes 8 count bytes, then "a" and "Bum" with an end byte each: 8 + 2 + 4 = 14 bytes, so the
    // last block has leftovers.
    EXPECT_EQ(names_digest({"a", "Bum"}), 0xecda11001777b04fULL);
    // Each name is 7 bytes in UTF-8 and 8 with its end byte. The input is 32 bytes, and the last
    // block carries nothing but the length.
    EXPECT_EQ(names_digest({"ışık", "ışık", "ışık"}), 0x0bebf1282f609862ULL);
    // The same letters split differently must not collide, or a renamed list could go unsent.
    EXPECT_NE(names_digest({"ab", "c"}), names_digest({"a", "bc"}));
}

// One request the loop made, at virtual seconds since the loop began.
struct Sent {
    // Taken before the request goes out. Requests cost no virtual time, so differences between
    // entries are purely the loop's own waits.
    double at = 0;
    std::string method;
    std::string path;
    std::optional<base::Json> body;
};

class PhoneRemote : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(core.state);
        core.use_fake_clock();
        std::string why;
        fake = FakeMaker::start(&why);
        ASSERT_TRUE(fake) << why;
        ::setenv("TULMO_SERVER", fake->base().c_str(), 1);
        // The token must be the one in the session below, as the real cloud_request talks to the
        // fake.
        fake->add_user("tok-r", {{"id", "u"}, {"name", "n"}, {"username", "m"}});
        ControllerGuard c = lock_controller(core.state);
        c->cloud = std::make_shared<cloud::CloudSession>(
            core.dirs.data(), nullptr,
            cloud::CloudSaved{"tok-r", INT64_MAX, CloudUser{"u", "n", "m", std::nullopt}});
        Settings next = c->settings;
        next.discord_remote = true;
        // Off so that plays in quick succession are not refused; the test of refused plays turns
        // it back on.
        next.spam_guard = false;
        ASSERT_TRUE(apply_settings(c, std::move(next)));
        auto korna = testing::add_sine_sound(c->library, core.dirs.data(), 1, 0.3);
        ASSERT_TRUE(execute(c->library.db(), "UPDATE sounds SET name = 'korna' WHERE id = 1"));
        testing::add_sine_sound(c->library, core.dirs.data(), 2, 0.3);
        ASSERT_TRUE(execute(c->library.db(), "UPDATE sounds SET name = 'Bum' WHERE id = 2"));
        // A favourite whose file has gone.
        testing::TestSound lost;
        lost.id = 3;
        lost.name = "kayıp";
        lost.path = core.dirs.data() / "gone.wav";
        testing::add_sound(c->library, lost);
        ASSERT_TRUE(set_sound_favorite(c->library, 3, true));
        (void)korna;
        ::testing::internal::CaptureStderr();
    }
    // Ends the stderr capture that SetUp began, or that log() began anew.
    void TearDown() override {
        (void)::testing::internal::GetCapturedStderr();
        fake.reset();
        ::unsetenv("TULMO_SERVER");
    }
    // Reading ends the capture, so a new one starts at once. Each call returns only what was
    // written since the one before.
    std::string log() {
        std::string out = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        return out;
    }
    // The guard is a temporary that lasts to the end of the statement. Tests also call this from
    // `tick`, which works because the loop sleeps without holding the lock.
    void set_remote(bool on) { lock_controller(core.state)->settings.discord_remote = on; }

    // Runs the loop on a virtual clock that reads `clock_age` at its start,
    // until `seconds` of it have passed; `tick` sees the virtual seconds
    // after each sleep.
    std::vector<Sent> run(std::chrono::seconds clock_age, double seconds,
                          std::function<void(double)> tick = {}) {
        std::vector<Sent> sent;
        std::chrono::milliseconds t{0};
        base::QuitFlag quit;
        auto at = [&] { return std::chrono::duration<double>(t).count(); };
        DiscordLoopDeps deps{
            [&] { return Clock::time_point(clock_age + t); },
            [&](std::chrono::milliseconds d) {
                // Time advances first, then `tick` sees the new time, and only then may the quit
                // flag be set. A change made in `tick` at second 10 is therefore seen by a pass
                // that starts at 10.
                t += d;
                if (tick) tick(at());
                if (at() >= seconds) quit.set();
            },
            [] { return std::uint64_t{0}; },
            [&](cloud::CloudSession& s, std::string_view method, std::string_view path,
                const std::optional<base::Json>& body) {
                // Recorded before sending, so requests that fail are in the list too.
                sent.push_back({at(), std::string(method), std::string(path), body});
                return cloud::cloud_request(s, method, path, body);
            },
        };
        // Each call builds a new loop that remembers nothing of earlier runs: names count as
        // unsent, and no DELETE is owed.
        discord_remote_loop(quit, core.state, deps);
        return sent;
    }
    // The path must match in full, so polls of /v1/cloud/remote do not mix with uploads to
    // /v1/cloud/remote/names.
    static std::vector<Sent> only(const std::vector<Sent>& all, std::string_view method,
                                  std::string_view path) {
        std::vector<Sent> out;
        for (const auto& s : all)
            if (s.method == method && s.path == path) out.push_back(s);
        return out;
    }
    // Drains the receiver, so a second call returns only events published since the first.
    std::vector<base::Json> remote_events(EventReceiver& rx) {
        std::vector<base::Json> out;
        for (auto& e : testing::drain_events(rx))
            if (e.value("type", "") == "remote_played") out.push_back(e);
        return out;
    }
    // An id or name that is not given becomes a JSON null, not a missing key.
    static base::Json played(std::optional<std::int64_t> id, std::optional<std::string> name,
                             std::string what) {
        base::Json j = {{"type", "remote_played"}, {"what", what}};
        j["sound_id"] = id ? base::Json(*id) : base::Json();
        j["name"] = name ? base::Json(*name) : base::Json();
        return j;
    }

    testing::TestCore core;
    std::unique_ptr<FakeMaker> fake;
};

TEST_F(PhoneRemote, EachRequestIsHandledInOrderBeforeTheNextWait) {
    const std::string long_text(200, 'z');
    // Eight items, of which five are requests: the bare 7, the numeric name and the misspelt key
    // are dropped without an event. "kor" is there to show that part of a name finds "korna".
    fake->queue_remote({{"need_names", false},
                        {"items",
                         {{{"name", "kor"}},
                          {{"name", " __stop__"}},
                          {{"name", "__stop__"}},
                          {{"name", long_text}},
                          {{"name", "__random__"}},
                          7,
                          {{"name", 8}},
                          {{"nam", "korna"}}}}});
    // Subscribed before the run, so that no event is missed.
    auto rx = core.state->event_sender().subscribe();
    // The first wait comes after the whole reply.
    std::optional<std::vector<base::Json>> at_first_wait;
    run(7200s, 2, [&](double) {
        // Only the first tick counts. It comes after the first 250 ms slice, when the whole reply
        // must already be handled.
        if (!at_first_wait) at_first_wait = remote_events(rx);
    });
    ASSERT_TRUE(at_first_wait);
    const auto events = *at_first_wait;
    const std::vector<base::Json> want = {
        played(1, "korna", "played"),
        // A blank makes it a name to match; nothing is called " __stop__".
        played(std::nullopt, " __stop__", "not_found"),
        played(std::nullopt, std::nullopt, "stopped"),
        played(std::nullopt, std::string(80, 'z'), "not_found"),
        // The favourite's file is gone, so the pick is a sound that is there.
        played(1, "korna", "played"),
    };
    const std::string text = log();
    ASSERT_EQ(events.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        for (const auto& key : {"sound_id", "name", "what"}) {
            EXPECT_EQ(events[i][key], want[i][key]) << i << " " << key << "\n" << text;
        }
    }
    EXPECT_NE(text.find("telefondan çal: hepsi durduruldu"), std::string::npos);
    EXPECT_NE(text.find("telefondan çal: eşleşen ses yok"), std::string::npos);
}

TEST_F(PhoneRemote, RefusedPlaysAndAnEmptyPickAreReported) {
    {
        ControllerGuard c = lock_controller(core.state);
        Settings next = c->settings;
        next.spam_guard = true;
        ASSERT_TRUE(apply_settings(c, std::move(next)));
    }
    base::Json items = base::Json::array();
    // Twelve plays of one sound come in a single reply. Only the first and the last outcome are
    // checked, so the test does not fix how many plays the guard lets through.
    for (int i = 0; i < 12; ++i) items.push_back({{"name", "bum"}});
    fake->queue_remote({{"items", items}});
    auto rx = core.state->event_sender().subscribe();
    run(7200s, 2);
    auto events = remote_events(rx);
    ASSERT_EQ(events.size(), 12u);
    EXPECT_EQ(events.front()["what"], "played");
    EXPECT_EQ(events.back()["what"], "failed");
    EXPECT_EQ(events.back()["sound_id"], 2);
    EXPECT_EQ(events.back()["name"], "Bum");
    EXPECT_NE(log().find("telefondan çal: #2 çalınamadı ("), std::string::npos);

    // Every file missing: "__random__" finds nothing.
    {
        ControllerGuard c = lock_controller(core.state);
        // Changes each path so that it names no file, while the rows and their names stay.
        ASSERT_TRUE(execute(c->library.db(), "UPDATE sounds SET path = path || '.gone'"));
    }
    fake->queue_remote({{"items", {{{"name", "__random__"}}}}});
    run(7200s, 2);
    events = remote_events(rx);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["what"], "not_found");
    EXPECT_EQ(events[0]["name"], "__random__");
}

TEST_F(PhoneRemote, TheNamesGoOutOnTheirRhythm) {
    // An old clock: at once; then nothing while the list stays the same.
    auto sent = run(7200s, 700);
    auto names = only(sent, "POST", "/v1/cloud/remote/names");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].at, 0);
    ASSERT_TRUE(names[0].body);
    // The sound without a file is still offered by name, and as the favourite it comes first.
    EXPECT_EQ(*names[0].body, (base::Json{{"names", {"kayıp", "korna", "Bum"}}}));
    // Idle polls come 5 s apart.
    auto polls = only(sent, "GET", "/v1/cloud/remote");
    // Passes at 0, 5, ... 695 s make 140 polls.
    ASSERT_GT(polls.size(), 100u);
    EXPECT_DOUBLE_EQ(polls[1].at - polls[0].at, 5);

    // A young clock waits a minute; a failed upload is tried again 60 s on.
    fake->fail_route("POST /v1/cloud/remote/names", 500);
    // A clock at 600 s is under an hour old, so both stamps start at the loop's beginning. That
    // also counts as a recent request, and polls run 1 s apart: at 60 s the names are not yet due,
    // at 61 s they go, and the failed upload is repeated at 122 s.
    sent = run(600s, 200);
    names = only(sent, "POST", "/v1/cloud/remote/names");
    ASSERT_GE(names.size(), 2u);
    EXPECT_GT(names[0].at, 60);
    EXPECT_LE(names[0].at, 66);
    EXPECT_GT(names[1].at - names[0].at, 60);
    EXPECT_LE(names[1].at - names[0].at, 66);

    // "need_names" after a success makes the next pass send the same list.
    fake->fail_route("POST /v1/cloud/remote/names", 0);
    fake->queue_remote({{"need_names", true}, {"items", base::Json::array()}});
    // The upload at 0 s succeeds, then the poll of the same pass asks for the names. The idle wait
    // still applies, so the second upload comes at 5 s.
    sent = run(7200s, 100);
    names = only(sent, "POST", "/v1/cloud/remote/names");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].at, 5);
    EXPECT_EQ(names[0].body, names[1].body);
}

TEST_F(PhoneRemote, PollsQuickenAfterRequestsAndPauseAfterFailures) {
    // Items that are not requests keep the idle rhythm.
    fake->queue_remote({{"items", {1, 2, {{"name", false}}}}});
    auto polls = only(run(7200s, 20), "GET", "/v1/cloud/remote");
    ASSERT_GE(polls.size(), 3u);
    EXPECT_DOUBLE_EQ(polls[1].at - polls[0].at, 5);

    fake->queue_remote({{"items", {{{"name", "korna"}}}}});
    // The request is stamped at 0 s. The pass at 299 s still waits 1 s, the one at 300 s is no
    // longer inside the window and waits 5 s. That gives 301 polls up to 300 s and three more
    // before 320 s.
    polls = only(run(7200s, 320), "GET", "/v1/cloud/remote");
    ASSERT_GE(polls.size(), 300u);
    EXPECT_DOUBLE_EQ(polls[1].at - polls[0].at, 1);
    EXPECT_DOUBLE_EQ(polls[250].at - polls[249].at, 1);
    EXPECT_DOUBLE_EQ(polls.back().at - polls[polls.size() - 2].at, 5);

    fake->fail_route("GET /v1/cloud/remote", 503);
    polls = only(run(7200s, 60), "GET", "/v1/cloud/remote");
    ASSERT_GE(polls.size(), 2u);
    // 15 s of pause after the failure plus the 5 s idle wait.
    EXPECT_DOUBLE_EQ(polls[1].at - polls[0].at, 20);
}

TEST_F(PhoneRemote, SwitchingOffClearsTheRemoteOnce) {
    auto sent = run(7200s, 60, [&](double at) {
        // Comparing doubles for equality works here: time moves in steps of 0.25 s, which a double
        // holds exactly.
        if (at == 10) set_remote(false);
    });
    auto deletes = only(sent, "DELETE", "/v1/cloud/remote");
    // Just one in the 50 s that remain, since a DELETE that succeeded leaves nothing owed.
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_GE(deletes[0].at, 10);

    // A failing DELETE goes again every 5 s until it is let through.
    set_remote(true);
    fake->fail_route("DELETE /v1/cloud/remote", 500);
    sent = run(7200s, 60, [&](double at) {
        if (at == 10) set_remote(false);
        if (at == 30) fake->fail_route("DELETE /v1/cloud/remote", 0);
    });
    deletes = only(sent, "DELETE", "/v1/cloud/remote");
    // Tries at 10, 15, 20 and 25 s fail. The route opens at the tick of 30 s, just before that
    // pass, so the fifth try succeeds and is the last.
    ASSERT_GE(deletes.size(), 4u);
    for (std::size_t i = 1; i < deletes.size(); ++i) {
        EXPECT_DOUBLE_EQ(deletes[i].at - deletes[i - 1].at, 5);
    }
    EXPECT_LE(deletes.back().at, 36);
}

TEST_F(PhoneRemote, OffOrSignedOutSendsNothing) {
    set_remote(false);
    // A loop that starts with the setting off has not seen a switch-off, so not even a DELETE goes
    // out.
    EXPECT_TRUE(run(7200s, 30).empty());

    set_remote(true);
    {
        ControllerGuard c = lock_controller(core.state);
        // The session object exists but holds no saved sign-in. The loop therefore counts as
        // active and keeps polling, unlike with a null session.
        c->cloud = std::make_shared<cloud::CloudSession>(core.dirs.data(), nullptr, std::nullopt);
    }
    const auto before = fake->requests().size();
    auto sent = run(7200s, 60);
    // Each pass fails locally: 15 s of pause and 5 s of wait.
    auto polls = only(sent, "GET", "/v1/cloud/remote");
    ASSERT_GE(polls.size(), 2u);
    EXPECT_DOUBLE_EQ(polls[1].at - polls[0].at, 20);
    // The fake saw none of the attempts recorded in `sent`.
    EXPECT_EQ(fake->requests().size(), before);
    // Failed polls and uploads write nothing to the log, so a signed-out loop does not fill it.
    EXPECT_EQ(log(), "");
}

}  // namespace
}  // namespace tulmo::core

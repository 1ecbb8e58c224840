// Discord from outside a running core: its two threads, the presence shown
// to a fake Discord client in the core's runtime folder (with the state seen
// in "status"), and the phone remote's requests played from the fake maker
// service's queue.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing/fake_discord.h"
#include "platform/testing/fake_maker.h"

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

using namespace std::chrono_literals;
using base::Json;
namespace fs = std::filesystem;
using platform::testing::FakeDiscord;
using platform::testing::FakeDiscordScript;
using platform::testing::FakeMaker;

// Reads each thread's name from /proc. Linux keeps at most 15 characters of it, and
// "tulmo-discord-r" is exactly 15; a longer name would be cut and never match. Threads with equal
// names merge into one entry, and a process that is gone gives an empty set.
std::set<std::string> thread_names(std::int32_t pid) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& task :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        out.insert(name);
    }
    return out;
}

TEST(Discord, PresenceIsShownAndItsStateReported) {
    std::string why;
    auto fake = FakeMaker::start(&why);
    ASSERT_TRUE(fake) << why;
    std::unique_ptr<FakeDiscord> discord;
    // The callback prepares the environment and puts the fake client into the runtime folder,
    // which is known only once the process object exists. The variables it captures by reference
    // are declared earlier and therefore outlive the core.
    ControllerCore core({{1, 0.5}, {2, 12.0}}, [&](CoreProcess& c) {
        std::ofstream(c.root() / "overrides.json")
            << R"({"discord_client_id":"424242","discord_read_ms":6000})";
        c.set_env("TULMO_TEST_OVERRIDES", (c.root() / "overrides.json").string());
        c.set_env("TULMO_SERVER", fake->base());
        // Holding the first answer for 3000 ms stays below the 6000 ms read limit set above, and
        // leaves the "connected" state up long enough for the 250 ms polling further down to see
        // it.
        discord =
            FakeDiscord::start(c.runtime_dir(), 3, {FakeDiscordScript{.hold_first = 3000ms}}, &why);
    });
    ASSERT_TRUE(discord) << why;
    // The threads may not have started or named themselves yet, so the list is read again every 20
    // ms for up to ten seconds.
    auto names = thread_names(core.core.pid());
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !(names.count("tulmo-discord") && names.count("tulmo-discord-r")) &&
         std::chrono::steady_clock::now() < until;
         names = thread_names(core.core.pid()))
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(names.count("tulmo-discord")) << fmt::format("{}", fmt::join(names, ","));
    EXPECT_TRUE(names.count("tulmo-discord-r"));

    RpcClient client = core.connect();
    // The first start (which made the library) was shown too: wait for this
    // start's connection to be seen as "connected", then "showing".
    std::set<std::string> seen;
    const auto until = std::chrono::steady_clock::now() + 15s;
    // Collects each state seen, because "connected" is only a passing one. The loop waits for
    // "showing", and both are checked afterwards.
    while (!seen.count("showing") && std::chrono::steady_clock::now() < until) {
        const Json status = call(client, "status")["result"];
        seen.insert(status.value("discord", ""));
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_TRUE(seen.count("connected")) << fmt::format("{}", fmt::join(seen, ","));
    EXPECT_TRUE(seen.count("showing"));

    // This start's first activity.
    const auto shown_now = [&]() -> std::optional<Json> {
        for (const auto& a : discord->activities())
            if (a.value["args"]["pid"] == core.core.pid() &&
                a.value["args"]["activity"].is_object())
                return a.value;
        return std::nullopt;
    };
    ASSERT_TRUE(discord->wait_for([&] { return shown_now().has_value(); }));
    const auto frames = discord->frames();
    // The first frame is the handshake, with the application id taken from the overrides file.
    EXPECT_EQ(frames.front().value, (Json{{"client_id", "424242"}, {"v", 1}}));
    const Json first = *shown_now();
    EXPECT_EQ(first["args"]["pid"], core.core.pid());
    // Two sounds were given to the core, hence "2 ses". The button's address is built from
    // TULMO_SERVER.
    EXPECT_EQ(first["args"]["activity"]["state"], "2 ses");
    EXPECT_EQ(first["args"]["activity"]["buttons"][0]["url"], fake->base() + "/indir");
    EXPECT_TRUE(
        core.core.wait_for_log_line("^discord: presence kuruldu — Tulmo · Soundboard / 2 ses$"));

    // A play shows within about 5 s, with its name once names are allowed.
    Json s = call(client, "settings.get")["result"];
    s["discord_presence_names"] = true;
    s["spam_guard"] = false;
    ASSERT_TRUE(call(client, "settings.set", s.dump()).contains("result"));
    (void)call(client, "play", R"({"id":2,"target":"speaker"})");
    // Searches all activities and not just the last, since another update may follow before the
    // check runs. Ten seconds leave room for the delay of about five.
    EXPECT_TRUE(discord->wait_for(
        [&] {
            for (const auto& a : discord->activities())
                if (a.value["args"]["activity"].value("details", "") == "▶ ses 2") return true;
            return false;
        },
        10s));
    (void)call(client, "stop_all");

    // Switched off: one clearing request, and the state "off".
    s["discord_presence"] = false;
    ASSERT_TRUE(call(client, "settings.set", s.dump()).contains("result"));
    EXPECT_TRUE(discord->wait_for([&] {
        const auto acts = discord->activities();
        // Looks at the last activity only: an earlier null followed by a new activity would mean
        // the presence is still shown.
        return !acts.empty() && acts.back().value["args"]["activity"].is_null();
    }));
    const auto until_off = std::chrono::steady_clock::now() + 10s;
    std::string state;
    // The status can change a little after the clearing request has arrived, so it is polled
    // instead of read once.
    while (state != "off" && std::chrono::steady_clock::now() < until_off) {
        state = call(client, "status")["result"].value("discord", "");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(state, "off");
}

TEST(Discord, WithoutAnApplicationIdNoSocketIsOpened) {
    std::unique_ptr<FakeDiscord> discord;
    std::string why;
    // A fake client is listening even here. Zero connections therefore show that the core never
    // tried, and not that there was nothing to connect to.
    ControllerCore core(
        {}, [&](CoreProcess& c) { discord = FakeDiscord::start(c.runtime_dir(), 0, {}, &why); });
    ASSERT_TRUE(discord) << why;
    EXPECT_TRUE(core.core.wait_for_log_line(
        "^discord: bu derlemede Discord uygulama kimliği yok; durum gösterilmiyor$"));
    RpcClient client = core.connect();
    EXPECT_EQ(call(client, "status")["result"]["discord"], "off");
    EXPECT_EQ(discord->connections(), 0);
}

TEST(Discord, ThePhoneRemotePlaysWhatTheServiceQueues) {
    std::string why;
    auto fake = FakeMaker::start(&why);
    ASSERT_TRUE(fake) << why;
    // The token matches the one written to cloud.json below, so the core starts as a user the
    // service already knows.
    fake->add_user("tok", {{"id", "u1"}, {"name", "Ada"}, {"username", "ada"}});
    // One entry for each outcome: a sound name in different letter case, the stop command, and a
    // name that matches no sound.
    fake->queue_remote(
        {{"need_names", false},
         {"items", {{{"name", "SES 1"}}, {{"name", "__stop__"}}, {{"name", "hiçbiri"}}}}});
    ControllerCore core({{1, 0.5}}, [&](CoreProcess& c) {
        c.set_env("TULMO_SERVER", fake->base());
        c.unset_env("DBUS_SESSION_BUS_ADDRESS");
        std::ofstream(c.data_dir() / "cloud.json")
            << R"({"token":"tok","expires_at":4000000000,"user":{"id":"u1","name":"Ada","username":"ada"}})";
    });
    // Subscribed before the remote is switched on, so no event of the queued requests can be
    // missed. Calls go through a second connection.
    RpcClient sub = core.subscriber();
    RpcClient client = core.connect();
    Json s = call(client, "settings.get")["result"];
    s["discord_remote"] = true;
    s["spam_guard"] = false;
    ASSERT_TRUE(call(client, "settings.set", s.dump()).contains("result"));
    std::vector<Json> played;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (played.size() < 3 && std::chrono::steady_clock::now() < until) {
        // A timeout gives something other than an object, and unrelated events have another type;
        // both are passed over until three matches arrive or 20 seconds are up.
        const Json e = next_event(sub, 1000);
        if (e.is_object() && e.value("type", "") == "remote_played") played.push_back(e);
    }
    ASSERT_EQ(played.size(), 3u);
    // The queue said "SES 1", and the event carries the library's own spelling "ses 1" with its
    // id: the match ignores case.
    EXPECT_EQ(
        played[0],
        (Json{{"type", "remote_played"}, {"sound_id", 1}, {"name", "ses 1"}, {"what", "played"}}));
    EXPECT_EQ(played[1]["what"], "stopped");
    // Without a match the requested name is returned as it was queued, with a null id.
    EXPECT_EQ(played[2], (Json{{"type", "remote_played"},
                               {"sound_id", nullptr},
                               {"name", "hiçbiri"},
                               {"what", "not_found"}}));
    // Switched off: the remote is cleared on the service.
    s["discord_remote"] = false;
    ASSERT_TRUE(call(client, "settings.set", s.dump()).contains("result"));
    // Scans the full request log, because the service also receives other requests from the core.
    // The reply to settings.set does not prove that the DELETE was sent, so this is polled for up
    // to 15 seconds.
    const auto deleted = [&] {
        for (const auto& r : fake->requests())
            if (r.method == "DELETE" && r.path == "/v1/cloud/remote") return true;
        return false;
    };
    const auto until_delete = std::chrono::steady_clock::now() + 15s;
    while (!deleted() && std::chrono::steady_clock::now() < until_delete)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(deleted());
}

}  // namespace
}  // namespace tulmo::e2e

/*
 * Runs the presence loop against fake Discord listeners on Unix sockets in a scratch folder and
 * checks the frames they receive, the published state and the log. Time in the loop is virtual: it
 * moves only when the loop sleeps, so a minute of schedule passes without waiting, while socket
 * replies still take real time. The fixture gives a library of 12 sounds with 3 hotkeys and
 * redirects the environment. A test typically starts its listener, calls run() with an optional
 * callback per tick, then reads the requests, waiting for late ones.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "base/folders.h"
#include "platform/file.h"
#include "platform/net/service.h"
#include "platform/testing/fake_discord.h"
#include "platform/testing/fake_maker.h"

#include "cloud/discord_ipc.h"
#include "controller/controller.h"
#include "controller/play.h"
#include "controller/settings_apply.h"
#include "controller/testing/controller_testing.h"
#include "controller/voices.h"
#include "shell/discord_loops.h"

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;
using platform::testing::FakeDiscord;
using platform::testing::FakeDiscordScript;
using Clock = std::chrono::steady_clock;

// An environment variable set for one test and put back after it.
class EnvScope {
  public:
    // Only the pointer to the name is kept, so it must outlive the scope; the literals used here
    // do. The old value is copied, as setenv may invalidate what getenv returned.
    EnvScope(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvScope() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class Presence : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(core.state);
        core.use_fake_clock();
        std::random_device rd;
        // A random name keeps parallel runs apart, and a folder directly under /tmp keeps the
        // socket paths short: a Unix socket address holds about 108 bytes.
        base = std::filesystem::path("/tmp") / ("tulmo-presence-" + std::to_string(rd()));
        std::filesystem::create_directories(base);
        runtime.emplace("XDG_RUNTIME_DIR", base.string());
        server.emplace("TULMO_SERVER", "http://127.0.0.1:9");
        ControllerGuard c = lock_controller(core.state);
        // Twelve sounds, F1 to F3 on the first three, give the text "12 ses · 3 kısayol". Only
        // sound 1 gets a real audio file, as it is the only one played.
        for (int id = 1; id <= 12; ++id) {
            testing::TestSound s;
            s.id = id;
            s.name = "ses " + std::to_string(id);
            s.path = core.dirs.data() / ("s" + std::to_string(id) + ".wav");
            if (id <= 3) s.hotkey = "F" + std::to_string(id);
            if (id == 1) testing::write_sine_wav(s.path, 0.5);
            testing::add_sound(c->library, s);
        }
        // The hotkey table is filled from the library, so this has to follow the additions.
        ASSERT_TRUE(reload_hotkeys(c));
        c->spam_guard.enabled = false;
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override {
        (void)::testing::internal::GetCapturedStderr();
        // The variables are put back before the folder they point to goes.
        server.reset();
        runtime.reset();
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
        // The state is process-wide and would carry over into the next test.
        cloud::set_presence_state(DiscordPresenceState::Off);
    }
    // Returns what was logged since the previous call. The capture has to start again at once,
    // because TearDown ends one itself.
    std::string log() {
        std::string out = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        return out;
    }
    std::unique_ptr<FakeDiscord> fake(int n, std::vector<FakeDiscordScript> scripts = {},
                                      const std::filesystem::path& sub = {}) {
        std::string why;
        auto f = FakeDiscord::start(sub.empty() ? base : base / sub, n, std::move(scripts), &why);
        EXPECT_TRUE(f) << why;
        return f;
    }
    // Takes the Controller lock itself. A tick callback may call it, since the loop holds no lock
    // while it sleeps.
    void set(auto&& change) {
        ControllerGuard c = lock_controller(core.state);
        Settings next = c->settings;
        change(next);
        ASSERT_TRUE(apply_settings(c, std::move(next)));
    }

    // Runs the loop on a virtual clock for `seconds`; `tick` sees the virtual
    // seconds after each sleep.
    void run(double seconds, std::function<void(double)> tick = {},
             std::optional<std::string> id = std::string("123456789"),
             std::chrono::milliseconds read_limit = 300ms) {
        // Changed only by the sleep below: run(60) makes 120 passes of 500 ms without waiting.
        std::chrono::milliseconds t{0};
        base::QuitFlag quit;
        PresenceDeps deps{
            [&] { return Clock::time_point(7200s + t); },
            [&](std::chrono::milliseconds d) {
                t += d;
                const double at = std::chrono::duration<double>(t).count();
                // Called within the sleep, before the pass takes its snapshot: a change made at 5
                // s is handled in the pass of 5 s, and its effect can be read at 5.5 s.
                if (tick) tick(at);
                // The pass in progress still finishes; the flag is read at the top of the next
                // one, where an open connection gets its clearing request.
                if (at >= seconds) quit.set();
            },
            [id] { return id; },
            read_limit,
        };
        discord_presence_loop(quit, core.state, deps);
    }
    // The activity requests once `n` have come (the last ones may still be
    // on their way when the loop returns).
    static std::vector<platform::testing::FakeDiscordFrame> activities(const FakeDiscord& d,
                                                                       std::size_t n) {
        (void)d.wait_for([&] { return d.activities().size() >= n; });
        return d.activities();
    }
    static base::Json activity(const platform::testing::FakeDiscordFrame& f) {
        return f.value["args"]["activity"];
    }

    testing::TestCore core;
    std::filesystem::path base;
    std::optional<EnvScope> runtime;
    std::optional<EnvScope> server;
};

TEST_F(Presence, AListenerIsFoundShakenAndShown) {
    auto discord = fake(3, {FakeDiscordScript{.hold_first = 1000ms}});
    // The state while the first reply is held back.
    std::atomic<bool> sampling{true};
    std::set<DiscordPresenceState> seen;
    std::mutex seen_mutex;
    // Connected lasts only until the first reply, which the listener holds for a second, so
    // another thread must watch for it while run() blocks.
    std::thread sampler([&] {
        while (sampling) {
            {
                std::lock_guard lock(seen_mutex);
                seen.insert(cloud::presence_state());
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    // The read limit must exceed the 1000 ms hold, or the send would fail.
    run(1, {}, std::string("123456789"), 3000ms);
    sampling = false;
    sampler.join();
    EXPECT_TRUE(seen.count(DiscordPresenceState::Connected));

    ASSERT_EQ(discord->connections(), 1);
    const auto acts = activities(*discord, 2);
    const auto frames = discord->frames();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].opcode, 0u);
    EXPECT_EQ(frames[0].value, (base::Json{{"client_id", "123456789"}, {"v", 1}}));
    // The first activity goes out on the handshake's tick.
    ASSERT_EQ(acts.size(), 2u);  // the activity, then the clearing at the end
    const auto& first = acts[0].value;
    EXPECT_EQ(first["cmd"], "SET_ACTIVITY");
    const std::string nonce = first["nonce"];
    EXPECT_EQ(nonce.size(), 16u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(first["args"]["pid"], platform::current_pid());
    // The start is wall-clock time and cannot be known here, so it is copied from the request. The
    // rest is compared whole: an additional key fails as well as a missing one.
    const base::Json want = {
        {"assets",
         {{"large_image", "http://127.0.0.1:9/logo.png"},
          {"large_text", "Tulmo — Linux soundboard"},
          {"small_image", "http://127.0.0.1:9/logo.png"},
          {"small_text", "Tulmo"}}},
        {"buttons", {{{"label", "Tulmo indir"}, {"url", "http://127.0.0.1:9/indir"}}}},
        {"details", "Soundboard"},
        {"state", "12 ses · 3 kısayol"},
        {"timestamps", {{"start", activity(acts[0])["timestamps"]["start"]}}},
        {"type", 0},
    };
    EXPECT_EQ(activity(acts[0]), want);
    EXPECT_TRUE(acts[1].value["args"]["activity"].is_null());
    const std::string text = log();
    EXPECT_NE(text.find("discord: presence bağlandı"), std::string::npos);
    EXPECT_NE(text.find("discord: presence kuruldu — Tulmo · Soundboard / 12 ses · 3 kısayol"),
              std::string::npos);
}

TEST_F(Presence, TheActivityFollowsTheLibraryAndThePlays) {
    auto discord = fake(0, {FakeDiscordScript{}, FakeDiscordScript{}});
    std::vector<std::string> details;
    // The close is seen at the 30-second refresh (45.5 s); the next attempt
    // comes 15 s later.
    run(62, [&](double at) {
        ControllerGuard c = lock_controller(core.state);
        if (at == 1) {
            // Without hotkeys the state text becomes "12 ses". This change and the play at 1 s
            // both wait for the gap and go out at 5.5 s.
            c->hotkeys.clear();
            ASSERT_TRUE(play_sound(c, 1, std::nullopt, 0));
        }
        if (at == 7) {
            // Until this setting is on, the activity says only "▶ Ses çalıyor"; from 10.5 s it
            // shows the sound's own name.
            Settings next = c->settings;
            next.discord_presence_names = true;
            ASSERT_TRUE(apply_settings(c, std::move(next)));
        }
        if (at == 13) {
            stop_all_voices(c);
            // The Controller has its own fake clock, which does not follow the loop's virtual
            // seconds.
            core.advance(2s);
        }
        if (at == 20) {
            ASSERT_TRUE(discord->close_now());
        }
    });
    // Sends at 0.5, 5.5, 10.5 and 15.5 s, one on the second connection at 60.5 s, and the final
    // clearing make six.
    const auto acts = activities(*discord, 6);
    std::vector<base::Json> shown;
    for (const auto& a : acts)
        if (!activity(a).is_null()) shown.push_back(activity(a));
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown[0]["details"], "Soundboard");
    EXPECT_EQ(shown[1]["details"], "▶ Ses çalıyor");
    EXPECT_EQ(shown[1]["state"], "12 ses");
    EXPECT_EQ(shown[2]["details"], "▶ ses 1");
    EXPECT_EQ(shown[3]["details"], "Soundboard");
    // The second connection shows the same start.
    EXPECT_GT(acts.back().connection, 0);
    // The start is taken once per loop, so reconnecting does not set the elapsed time back.
    for (const auto& a : shown) EXPECT_EQ(a["timestamps"], shown[0]["timestamps"]);
    // Once per connection.
    const std::string text = log();
    std::size_t announced = 0;
    for (auto at = text.find("presence kuruldu"); at != std::string::npos;
         at = text.find("presence kuruldu", at + 1))
        ++announced;
    EXPECT_EQ(announced, 2u);
}

TEST_F(Presence, TheSocketFoldersOfTheDiscordPackagesAreTried) {
    // The listener of one round is gone before the next starts, so each folder has to be found by
    // itself.
    for (const char* sub : {"app/com.discordapp.Discord", "snap.discord", "snap.discord-canary"}) {
        SCOPED_TRACE(sub);
        auto discord = fake(5, {}, sub);
        run(1);
        EXPECT_EQ(discord->connections(), 1);
        EXPECT_EQ(activities(*discord, 2).size(), 2u);
    }
    // Without XDG_RUNTIME_DIR the temporary folder of TMPDIR is the base.
    EnvScope no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    EnvScope tmp("TMPDIR", base.string());
    auto discord = fake(0);
    run(1);
    EXPECT_EQ(discord->connections(), 1);
}

TEST_F(Presence, WhatTheClientSaysDecidesTheState) {
    using S = FakeDiscordScript;
    // One reply behaviour, with the state and log line it must lead to. An activity refused with
    // an error event keeps the connection and counts as Showing. For the reply size, 1'048'576
    // bytes (1 MiB) are still accepted and one byte more drops the connection.
    struct Case {
        const char* what;
        S script;
        DiscordPresenceState state;
        const char* line;
        // How long a reply may take to arrive: the short one keeps a stall
        // quick; a whole mebibyte gets the product's own limit, which a busy
        // machine (or a sanitizer build) needs.
        std::chrono::milliseconds read_limit = 300ms;
    } cases[] = {
        {"ping", S{.ping_first = true}, DiscordPresenceState::Showing, "presence kuruldu"},
        {"other nonce and not JSON", S{.other_nonce_first = true, .not_json_first = true},
         DiscordPresenceState::Showing, "presence kuruldu"},
        {"error event", S{.error_message = "yok artık"}, DiscordPresenceState::Showing,
         "discord: presence reddedildi: \"yok artık\""},
        {"1 MiB", S{.reply_bytes = 1'048'576}, DiscordPresenceState::Showing, "presence kuruldu",
         cloud::discord_read_limit()},
        {"over 1 MiB", S{.reply_bytes = 1'048'577}, DiscordPresenceState::NoDiscord,
         "discord: presence düştü (discord bağlantıyı kapattı), yeniden bağlanılacak"},
        {"close", S{.close = true}, DiscordPresenceState::NoDiscord,
         "discord: presence düştü (discord bağlantıyı kapattı), yeniden bağlanılacak"},
        {"stall", S{.stall = true}, DiscordPresenceState::NoDiscord,
         "discord: presence düştü (discord bağlantıyı kapattı), yeniden bağlanılacak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto discord = fake(0, {c.script});
        DiscordPresenceState at_end = DiscordPresenceState::Off;
        run(
            1,
            [&](double at) {
                // Reads what the 0.5 s pass left. A failure keeps its state, because the next
                // attempt is 15 s away.
                if (at >= 1) at_end = cloud::presence_state();
            },
            std::string("123456789"), c.read_limit);
        EXPECT_EQ(at_end, c.state);
        EXPECT_NE(log().find(c.line), std::string::npos);
        if (c.script.ping_first) {
            // The ping must be answered with opcode 4 and the same payload. The answer can still
            // be on its way when run() returns.
            EXPECT_TRUE(discord->wait_for([&] {
                for (const auto& f : discord->frames())
                    if (f.opcode == 4 && f.value == base::Json{{"ping", 7}}) return true;
                return false;
            }));
        }
    }
    // A handshake refused: the next number is tried.
    auto refusing = fake(0, {S{.handshake = S::Handshake::Error}});
    auto silent = fake(1, {S{.handshake = S::Handshake::Silent}});
    auto ready = fake(2);
    // The single attempt at 0.5 s must pass number 0, which refuses, and number 1, which stays
    // silent until the 300 ms limit, to reach number 2.
    run(1);
    EXPECT_EQ(refusing->connections(), 1);
    EXPECT_EQ(silent->connections(), 1);
    EXPECT_EQ(activities(*ready, 2).size(), 2u);
}

TEST_F(Presence, RequestsKeepTheirRhythm) {
    // A snapshot changing every tick: one request per 5 s at most.
    auto discord = fake(0);
    // New ids start at 101, clear of the fixture's 1 to 12. The growing sound count makes each
    // snapshot differ.
    int added = 100;
    run(60, [&](double) {
        ControllerGuard c = lock_controller(core.state);
        testing::TestSound s;
        s.id = ++added;
        s.name = "yeni " + std::to_string(added);
        s.path = core.dirs.data() / ("none" + std::to_string(added) + ".wav");
        testing::add_sound(c->library, s);
    });
    auto acts = activities(*discord, 13);
    // At 0.5 s, then every 5 s up to 60 s, then the clearing.
    EXPECT_EQ(acts.size(), 13u);
    // Frees socket number 0 first: the assignment below starts the new listener before it would
    // destroy the old one.
    discord.reset();

    // Unchanged: again every 30 s.
    discord = fake(0);
    run(95);
    EXPECT_EQ(activities(*discord, 5).size(), 5u);  // 0.5, 30.5, 60.5, 90.5 and the clearing
    discord.reset();

    // No client: the candidates once per 15 s (counted on the last one).
    auto last = fake(9, {FakeDiscordScript{.handshake = FakeDiscordScript::Handshake::Error}});
    // The attempt after 45.5 s would fall at 60.5 s, past the end.
    run(60);
    EXPECT_EQ(last->connections(), 4);  // 0.5, 15.5, 30.5, 45.5
    EXPECT_EQ(cloud::presence_state(), DiscordPresenceState::NoDiscord);
}

TEST_F(Presence, OffOrWithoutAnIdNothingIsShown) {
    auto discord = fake(0);
    set([](Settings& s) { s.discord_presence = false; });
    run(20);
    EXPECT_EQ(discord->connections(), 0);
    EXPECT_EQ(cloud::presence_state(), DiscordPresenceState::Off);

    // Switched off while connected: one clearing request, within a tick.
    set([](Settings& s) { s.discord_presence = true; });
    // Starts as Showing so that the check fails if the callback never gets to 5.5 s.
    DiscordPresenceState after_off = DiscordPresenceState::Showing;
    run(10, [&](double at) {
        if (at == 5) set([](Settings& s) { s.discord_presence = false; });
        if (at == 5.5) after_off = cloud::presence_state();
    });
    EXPECT_EQ(after_off, DiscordPresenceState::Off);
    auto acts = activities(*discord, 2);
    // The activity at 0.5 s and the clearing at 5 s; with the pipe gone, the end of the run adds
    // none.
    ASSERT_EQ(acts.size(), 2u);
    EXPECT_TRUE(activity(acts[1]).is_null());

    set([](Settings& s) { s.discord_presence = true; });
    const int before = discord->connections();
    run(40, {}, std::nullopt);
    EXPECT_EQ(discord->connections(), before);
    EXPECT_EQ(cloud::presence_state(), DiscordPresenceState::Off);
    const std::string text = log();
    const std::string line =
        "discord: bu derlemede Discord uygulama kimliği yok; durum gösterilmiyor";
    const auto first = text.find(line);
    ASSERT_NE(first, std::string::npos);
    // The run made 80 passes without an id, yet the line is there once.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos);

    // Without a service address the activity leaves out what needs it.
    server.emplace("TULMO_SERVER", std::nullopt);
    cloud::PresenceView view{std::nullopt, 1, 0, false};
    // The address may come from elsewhere than the variable, so this part runs only when there is
    // none.
    if (!platform::net::online_base_url()) {
        auto a = cloud::build_presence_activity(view, 5);
        EXPECT_FALSE(a.contains("assets"));
        EXPECT_FALSE(a.contains("buttons"));
        EXPECT_EQ(a["state"], "1 ses");
    }
}

TEST_F(Presence, AnotherUsersListenerIsSkipped) {
    if (platform::current_uid() != 0) GTEST_SKIP() << "needs root to run a listener as nobody";
    // A shared base that everyone may write to, as /tmp.
    const auto shared = base / "shared";
    std::filesystem::create_directories(shared);
    // Set explicitly, since the umask limits the mode create_directories gives; the other user
    // must be able to create its socket and ready file here.
    std::filesystem::permissions(shared, std::filesystem::perms(01777));
    EnvScope no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    EnvScope tmp("TMPDIR", shared.string());
    const auto socket = shared / "discord-ipc-0";
    const auto ready = shared / "ready";
    // Plays a client that accepts one connection and answers the handshake with READY. The ready
    // file is made only after listen(), so once it exists the socket takes connections.
    const std::string script =
        "import socket,struct,os,sys\n"
        "s=socket.socket(socket.AF_UNIX);s.bind(sys.argv[1]);s.listen(4)\n"
        "open(sys.argv[2],'w').close()\n"
        "c=s.accept()[0]\n"
        "h=c.recv(8);n=struct.unpack('<II',h)[1];c.recv(n)\n"
        "p=b'{\"cmd\":\"DISPATCH\",\"evt\":\"READY\"}'\n"
        "c.sendall(struct.pack('<II',1,len(p))+p)\n"
        "c.settimeout(5)\n"
        "try:\n  c.recv(1)\nexcept Exception:\n  pass\n";
    std::ofstream(base / "listener.py") << script;
    // The other user needs to pass through the base folder to reach the script.
    std::filesystem::permissions(base, std::filesystem::perms(0755));
    std::filesystem::permissions(base / "listener.py", std::filesystem::perms(0644));
    std::thread listener([&] {
        (void)platform::testing::run_quiet(
            {"timeout", "20", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
             "/usr/bin/python3", (base / "listener.py").string(), socket.string(), ready.string()});
    });
    const auto until = Clock::now() + 10s;
    while (!std::filesystem::exists(ready) && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(ready));
    run(1);
    EXPECT_EQ(cloud::presence_state(), DiscordPresenceState::NoDiscord);
    // The listener ends when its one connection goes (none came: the time-out).
    std::error_code ec;
    std::filesystem::remove(socket, ec);
    // With no connection made, this waits for the rest of the 20 s.
    listener.join();
}

}  // namespace
}  // namespace tulmo::core

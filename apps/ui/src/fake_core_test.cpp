// The core client and the relay against a scripted core on a local socket.

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/json_write.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "platform/webview/scripted_host.h"
#include "platform/webview/scripted_overlay_host.h"
#include "platform/webview/ui_process.h"

#include "core_client.h"
#include "overlay/overlay_relay.h"
#include "relay.h"
#include "testing/ui_env.h"

namespace tulmo::ui {

namespace {

// Accepts connections; each one's first line goes into `lines`, then the
// script for that connection runs.
class FakeCore {
  public:
    using Script = std::function<void(int fd, const std::string& first_line)>;

    // The socket listens before the thread starts, so a test may connect as soon as the
    // constructor returns, even if serve() has not reached its first accept.
    FakeCore(const std::filesystem::path& path, Script script) : m_script(std::move(script)) {
        auto l = platform::LocalListener::listen(path);
        EXPECT_TRUE(l) << (l ? "" : l.error().error.text());
        m_listener.emplace(std::move(*l));
        m_thread = std::thread([this] { serve(); });
    }
    // Joining waits for a running script to return. Whatever a script captures by reference must
    // therefore be declared before the FakeCore in the test, so that it is destroyed after this
    // join.
    ~FakeCore() {
        m_stop = true;
        m_thread.join();
    }

    int connections() const { return m_connections; }
    // Hands out a copy made under the lock, so a test can look at the lines while the thread goes
    // on adding to them.
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

  private:
    // Serves one connection at a time, with the script on this same thread. The peer closes at the
    // end of each round, so a script that returns without sending gives the client an end of
    // stream and no reply.
    void serve() {
        while (!m_stop) {
            // A wait that ends without a peer goes back to the loop condition, which is how m_stop
            // gets noticed when nobody connects.
            auto peer = platform::accept_peer(m_listener->fd(), 100);
            if (!peer) continue;
            // Counted before the read, so a connection that closes without a line still shows in
            // connections() but not in lines().
            ++m_connections;
            std::string pending;
            auto line = read_line(peer->fd.get(), pending);
            // Skips both a failed read and a clean end without a line; neither has a first line
            // for the script.
            if (!line || !*line) continue;
            {
                // The line is stored before the script can answer, so a client that has its reply
                // will find its request in lines(). The lock ends with this block, so a long
                // script does not hold up a test calling lines().
                std::lock_guard lock(m_mutex);
                m_lines.push_back(**line);
            }
            m_script(peer->fd.get(), **line);
        }
    }

    Script m_script;
    // Optional because the listener comes from a call that can fail, made in the constructor's
    // body.
    std::optional<platform::LocalListener> m_listener;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace

// Covers both shapes of an answer, result and error, and the exact request line. Two calls must
// show up as two connections.
TEST(CoreClient, OneConnectionPerCallWithIdOne) {
    testing_env::TempUiEnv env;
    FakeCore core(env.pipe(), [](int fd, const std::string& line) {
        auto req = base::parse_json(line);
        std::string reply;
        if (req && (*req)["method"] == "ping") {
            reply = R"({"jsonrpc":"2.0","id":1,"result":{"version":"x"}})";
        } else {
            reply =
                R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"ses bulunamadı: #5","data":{"a":1}}})";
        }
        (void)platform::send_all(fd, reply + "\n");
    });
    auto ok = core_request("ping");
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)["version"], "x");
    auto bad = core_request("play", base::Json{{"id", 5}});
    ASSERT_FALSE(bad);
    // The error object must come through with its code, message and data together, the Turkish
    // text unchanged.
    EXPECT_EQ(
        failure_value(bad.error()),
        base::parse_json(R"({"code":1,"message":"ses bulunamadı: #5","data":{"a":1}})").value());
    EXPECT_EQ(core.connections(), 2);
    auto lines = core.lines();
    ASSERT_EQ(lines.size(), 2u);
    // Compared as text, so the order of the keys and the explicit null for absent params count
    // too.
    EXPECT_EQ(lines[0], R"({"id":1,"jsonrpc":"2.0","method":"ping","params":null})");
    EXPECT_EQ(base::parse_json(lines[1]).value()["id"], 1);
    EXPECT_EQ(base::parse_json(lines[1]).value()["params"], base::Json({{"id", 5}}));
}

// Both failures here happen below JSON-RPC, so failure_value must give a plain string where an
// error from the core would give an object. The first call runs before the FakeCore exists.
TEST(CoreClient, TransportFailuresAreTexts) {
    testing_env::TempUiEnv env;
    // Nobody listens.
    auto none = core_request("ping");
    ASSERT_FALSE(none);
    EXPECT_TRUE(failure_value(none.error()).is_string());
    EXPECT_NE(failure_value(none.error()).get<std::string>().find("çekirdeğe bağlanılamadı"),
              std::string::npos);
    // A core that closes without a reply.
    FakeCore core(env.pipe(), [](int, const std::string&) {});
    // The script returns at once and the connection closes, so the client sees the end of the
    // stream where it expects a line; that must become a failure, not an empty result.
    auto closed = core_request("ping");
    ASSERT_FALSE(closed);
    EXPECT_TRUE(failure_value(closed.error()).is_string());
}

TEST(CoreClient, LargeRepliesAreRead) {
    testing_env::TempUiEnv env;
    // 5 << 20 is 5,242,880 bytes: well under the 64 MiB cap, yet more than 80 reads at 64 KiB
    // each, so the reply has to be put together from many pieces.
    const std::string big(5 << 20, 'a');
    FakeCore core(env.pipe(), [&](int fd, const std::string&) {
        (void)platform::send_all(fd, R"({"jsonrpc":"2.0","id":1,"result":")" + big + "\"}\n");
    });
    auto r = core_request("sounds.list");
    ASSERT_TRUE(r) << failure_value(r.error()).dump();
    EXPECT_EQ(r->get<std::string>().size(), big.size());
}

// Five lines go in and three payloads come out. The reply to the subscription becomes a resync,
// the text that is not JSON and the line with two objects are dropped, the event ending in "\r\n"
// is read like any other, and the event without params is passed on as null.
TEST(Relay, ReplyIsResyncBadLinesSkippedMissingParamsNull) {
    testing_env::TempUiEnv env;
    std::string subscribe_line;
    FakeCore core(env.pipe(), [&](int fd, const std::string& line) {
        // Set on the core's thread before anything is sent. The test reads it after
        // relay_connection has seen the stream end, by which time the script is over.
        subscribe_line = line;
        (void)platform::send_all(fd,
                                 "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"subscribed\":true}}\n"
                                 "not json\n"
                                 "{\"a\":1} {\"b\":2}\n"
                                 "{\"jsonrpc\":\"2.0\",\"method\":\"event\",\"params\":{\"type\":"
                                 "\"voice_started\",\"voice\":3}}\r\n"
                                 "{\"jsonrpc\":\"2.0\",\"method\":\"event\"}\n");
    });
    auto fd = connect_core_pipe();
    ASSERT_TRUE(fd);
    std::vector<base::Json> got;
    // A clean end of the stream counts as success, which is what lets this call return here once
    // the script closes the connection.
    ASSERT_TRUE(relay_connection(fd->get(), [&](base::Json p) { got.push_back(std::move(p)); }));
    // The subscription carries no params member at all, unlike core_request, which writes null.
    EXPECT_EQ(subscribe_line, R"({"id":1,"jsonrpc":"2.0","method":"events.subscribe"})");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], base::Json({{"type", "resync"}}));
    EXPECT_EQ(got[1], base::Json({{"type", "voice_started"}, {"voice", 3}}));
    EXPECT_TRUE(got[2].is_null());
}

// Small reads put a line longer than many of them back together.
TEST(Relay, ALineLongerThanTheReadSizeArrivesWhole) {
    testing_env::TempUiEnv env;
    // At 8192 bytes a read, 100,000 characters need at least 13 reads, so the pending text must be
    // carried from one read to the next.
    const std::string big(100'000, 'a');
    FakeCore core(env.pipe(), [&](int fd, const std::string&) {
        (void)platform::send_all(fd,
                                 "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n"
                                 "{\"jsonrpc\":\"2.0\",\"method\":\"event\",\"params\":{\"t\":\"" +
                                     big + "\"}}\n");
    });
    auto fd = connect_core_pipe();
    ASSERT_TRUE(fd);
    std::vector<base::Json> got;
    ASSERT_TRUE(relay_connection(
        fd->get(), [&](base::Json p) { got.push_back(std::move(p)); }, 8192));
    // The resync for the reply comes first, then the long event; a line cut at a read boundary
    // would be dropped as bad JSON and leave one.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1]["t"].get<std::string>(), big);
}

// All three labels are named as targets, but "other" has been taken off the app scheme and
// "youtube" is not in the host's list, so the event may reach "main" alone.
TEST(EventFilter, OnlyAppSchemeWindowsGetCoreEvents) {
    platform::ScriptedShellHost host({"main", "other"});
    auto main_q = host.subscribe("main");
    auto other_q = host.subscribe("other");
    auto yt_q = host.subscribe("youtube");
    host.set_page_on_app_scheme("other", false);
    emit_core_event(host, {"main", "other", "youtube"}, base::Json{{"type", "all_stopped"}});
    auto text = main_q->pop(1000);
    ASSERT_TRUE(text);
    EXPECT_EQ(
        base::parse_json(*text).value(),
        base::parse_json(R"({"event":"core-event","payload":{"type":"all_stopped"}})").value());
    // These two pops have to run out for the test to pass, hence the much shorter wait than for
    // "main".
    EXPECT_FALSE(other_q->pop(50));
    EXPECT_FALSE(yt_q->pop(50));
}

// The peer's user decides here, not what it says: the listener accepts connections and echoes, yet
// connect_core_pipe must turn it down. Root is needed because setpriv switches the listener to uid
// 65534.
TEST(CoreClient, RefusesAServerOfAnotherUser) {
    if (platform::current_uid() != 0) GTEST_SKIP() << "a listener of another user needs root";
    testing_env::TempUiEnv env;
    // A folder the other user may create its socket in.
    const auto shared = env.root() / "shared";
    std::filesystem::create_directories(shared);
    std::filesystem::permissions(shared, std::filesystem::perms::all);
    // The other user needs search permission on the parent folder as well, or it could not reach
    // "shared" at all. `add` keeps the bits already set.
    std::filesystem::permissions(env.root(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    const auto sock = shared / "core.sock";
    env.set("TULMO_PIPE", sock.string());
    platform::SpawnOptions o;
    // The "fork" option keeps socat accepting after its first connection.
    o.argv = {"/usr/bin/setpriv", "--reuid=65534",  "--regid=65534",
              "--clear-groups",   "/usr/bin/socat", "UNIX-LISTEN:" + sock.string() + ",fork",
              "EXEC:/bin/cat"};
    o.stdin_mode = o.stdout_mode = o.stderr_mode = platform::StdioMode::null;
    auto listener = platform::spawn_process(o);
    ASSERT_TRUE(listener) << listener.error().text();
    // Waits up to 10 s (500 times 20 ms) for the socket file. If it does not appear the test goes
    // on, and the check of the error kind fails with the reason printed.
    for (int i = 0; i < 500 && !std::filesystem::exists(sock); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The result is kept and judged after the listener has been killed and waited for: a failed
    // ASSERT leaves the test at once and would leave the child running.
    auto fd = connect_core_pipe();
    (void)listener->kill();
    (void)listener->wait();
    ASSERT_FALSE(fd);
    EXPECT_EQ(fd.error().kind, platform::SocketErrorKind::peer_refused) << fd.error().error.text();
    auto r = core_request("ping");
    ASSERT_FALSE(r);
    EXPECT_TRUE(failure_value(r.error()).is_string());
}

// Drives the whole overlay relay through at least two connections. The program set as the core
// leaves a mark when run, so a missing mark at the end shows that the relay reconnected without
// starting it.
TEST(OverlayRelay, ResyncFetchesSettingsForwardsAndReconnectsWithoutStartingTheCore) {
    testing_env::TempUiEnv env;
    const auto mark = env.root() / "core-ran";
    const auto exe = env.root() / "core.sh";
    {
        std::ofstream(exe) << "#!/bin/sh\ntouch '" << mark.string() << "'\n";
        // The script must be executable; otherwise an attempt to start it would fail without
        // leaving the mark, and the last check would prove nothing.
        std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    }
    env.set("TULMO_CORE_EXE", exe.string());
    // Answers two kinds of connection, the subscription and the separate settings.get call. As
    // connections are served one by one, the subscription branch returns right after sending;
    // holding it open would keep settings.get waiting.
    FakeCore core(env.pipe(), [](int fd, const std::string& line) {
        if (line.find("settings.get") != std::string::npos) {
            (void)platform::send_all(
                fd, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"menu_hotkey\":\"F9\"}}\n");
            return;
        }
        (void)platform::send_all(fd,
                                 "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"subscribed\":true}}\n"
                                 "{\n"
                                 "{\"jsonrpc\":\"2.0\",\"method\":\"event\",\"params\":{\"type\":"
                                 "\"voice_started\",\"voice\":3}}\n"
                                 "{\"jsonrpc\":\"2.0\",\"method\":\"event\"}\n");
    });
    platform::ScriptedOverlayHost host;
    OverlayState state;
    MenuToggleGate gate;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> sent;
    // The sender records the window label with the event type, so the test can check who got what
    // and in which order. The lock is needed because the relay calls it from its own thread.
    OverlayContext ctx{state,
                       host,
                       gate,
                       [&](std::string_view label, base::Json payload) {
                           std::lock_guard lock(mutex);
                           sent.emplace_back(std::string(label), payload["type"]);
                       },
                       []() -> std::optional<base::Json> {
                           auto r = core_request("settings.get");
                           if (!r) return std::nullopt;
                           return *r;
                       },
                       {}};
    std::atomic<bool> stop{false};
    std::thread relay([&] { run_overlay_relay(ctx, stop); });
    // The core's list also holds the settings.get requests, so the subscriptions are picked out by
    // their method name.
    auto subscriptions = [&] {
        int n = 0;
        for (const auto& l : core.lines()) n += l.find("events.subscribe") != std::string::npos;
        return n;
    };
    // A second subscription shows that the relay came back after the first stream ended. The loop
    // gives up after about 10 s.
    for (int i = 0; i < 1000 && subscriptions() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The relay thread is joined before the first ASSERT, since leaving the test with a joinable
    // std::thread would end the whole program.
    stop = true;
    relay.join();
    EXPECT_GE(subscriptions(), 2);  // came back after the end
    EXPECT_EQ(stored_menu_hotkey(state), "F9");
    std::lock_guard lock(mutex);
    ASSERT_GE(sent.size(), 3u);
    // Later connections replay the same events, so just the first three are compared; the ASSERT
    // above makes `begin() + 3` valid.
    const std::vector<std::pair<std::string, std::string>> first(sent.begin(), sent.begin() + 3);
    // The resync goes to both windows, while voice_started goes to the menu alone. The broken line
    // between them leaves no trace.
    EXPECT_EQ(first, (std::vector<std::pair<std::string, std::string>>{
                         {"overlay", "resync"}, {"menu", "resync"}, {"menu", "voice_started"}}));
    EXPECT_FALSE(std::filesystem::exists(mark));
}

}  // namespace tulmo::ui

namespace tulmo::ui {

// "disconnected" follows only a connection that carried a line; each end is
// followed by a new connection a second later.
TEST(OverlayRelay, DisconnectedOnlyAfterAConnectionThatCarriedLines) {
    // Four subscriptions are needed: the fourth proves that the third, which carried no line, has
    // been fully dealt with. Just the second sends anything, so exactly one "disconnected" is
    // expected.
    testing_env::TempUiEnv env;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> subscribed;
    FakeCore core(env.pipe(), [&](int fd, const std::string& line) {
        if (line.find("settings.get") != std::string::npos) {
            (void)platform::send_all(fd, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
            return;
        }
        std::size_t n;
        {
            // The number is copied out under the lock, so the choice below rests on this
            // connection's own place in the order and the sending happens unlocked.
            std::lock_guard lock(mutex);
            subscribed.push_back(std::chrono::steady_clock::now());
            n = subscribed.size();
        }
        // The first and third connections end without a line.
        if (n != 2) return;
        (void)platform::send_all(fd,
                                 "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"subscribed\":true}}\n"
                                 "{\"jsonrpc\":\"2.0\",\"method\":\"event\",\"params\":{\"type\":"
                                 "\"voice_started\",\"voice\":3}}\n");
    });
    platform::ScriptedOverlayHost host;
    OverlayState state;
    MenuToggleGate gate;
    std::vector<std::string> relayed;
    std::vector<std::string> sent;
    OverlayContext ctx{state,
                       host,
                       gate,
                       [&](std::string_view, base::Json payload) {
                           std::lock_guard lock(mutex);
                           sent.push_back(payload["type"]);
                       },
                       []() -> std::optional<base::Json> {
                           auto r = core_request("settings.get");
                           if (!r) return std::nullopt;
                           return *r;
                       },
                       [&](const base::Json& event) {
                           std::lock_guard lock(mutex);
                           relayed.push_back(event["type"]);
                       }};
    std::atomic<bool> stop{false};
    std::thread relay([&] { run_overlay_relay(ctx, stop); });
    auto subscriptions = [&] {
        std::lock_guard lock(mutex);
        return subscribed.size();
    };
    // With a second between connections, four subscriptions take at least three seconds; the loop
    // allows about ten.
    for (int i = 0; i < 1000 && subscriptions() < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    relay.join();
    // The relay has ended but the core's thread is still running and may write to `subscribed`.
    // Being declared last, this lock is released before the core is destroyed, so a script waiting
    // for it cannot block the join.
    std::lock_guard lock(mutex);
    ASSERT_GE(subscribed.size(), 4u);
    // Comparing the whole list also rules out a "disconnected" from the silent connections before
    // and after the second.
    EXPECT_EQ(relayed, (std::vector<std::string>{"resync", "voice_started", "disconnected"}));
    // The end of a connection is reported through the last callback and is not sent to a window.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "disconnected"), 0);
    // The times are taken when the core reads each subscription, so 950 ms leaves 50 ms of slack
    // for scheduling around the one-second pause. The gaps cover silent ends and the one after
    // real lines alike.
    for (std::size_t i = 1; i < subscribed.size(); ++i) {
        EXPECT_GE(subscribed[i] - subscribed[i - 1], std::chrono::milliseconds(950)) << i;
    }
}

}  // namespace tulmo::ui

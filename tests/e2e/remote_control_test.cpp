// The remote-control socket of a running core, from outside: its replies,
// where plays go, the sound list, the switch, its mode and peers, a second
// core on the same name, and clients that leave early or idle.

#include <chrono>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include "platform/local_socket.h"

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

using namespace std::chrono_literals;
using base::Json;
namespace fs = std::filesystem;

// In the per-user folder of the runtime folder.
fs::path remote_socket(const CoreProcess& core) {
    return core.runtime_dir() / "tulmo" / "sp_remote_control";
}

// The core opens its remote pipe after it says "hazır": a client that
// connects before the pipe's own line finds no socket file.
bool remote_pipe_open(CoreProcess& core) {
    return core
        .wait_for_log_line("^uzaktan kontrol borusu açık: " + remote_socket(core).string() + "$")
        .has_value();
}

// One connection of the remote socket.
class RemoteClient {
  public:
    explicit RemoteClient(const fs::path& path) {
        auto fd = platform::connect_local(path, 10'000);
        if (!fd) {
            ADD_FAILURE() << fd.error().error.text();
            return;
        }
        m_fd = std::move(*fd);
    }
    bool ok() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }
    // Sends one request and reads its reply: what comes in one read, more
    // only while `complete` says it is not whole yet.
    std::string ask(std::string_view request,
                    const std::function<bool(const std::string&)>& complete = {}) {
        if (!m_fd || !platform::send_all(m_fd.get(), request)) return "<send failed>";
        std::string out;
        const auto until = std::chrono::steady_clock::now() + 10s;
        do {
            char buf[65536];
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) break;
            auto n = platform::recv_some(m_fd.get(), buf, int(left));
            if (!n || *n == 0) break;
            out.append(buf, *n);
        } while (complete && !complete(out));
        return out;
    }
    void close() { m_fd.reset(); }

  private:
    platform::UniqueFd m_fd;
};

class RemoteSocket : public ::testing::Test {
  protected:
    RemoteSocket() : core({{1, 0.3}, {2, 0.3, "mic"}, {3, 0.3}}) {
        client.emplace(core.connect());
        path = remote_socket(core.core);
        (void)call(*client, "test.rendered", R"({"device":"spk"})");
        (void)call(*client, "test.rendered", R"({"device":"vmic"})");
    }
    void SetUp() override { ASSERT_TRUE(remote_pipe_open(core.core)); }
    void set(const std::function<void(Json&)>& change) {
        Json s = call(*client, "settings.get")["result"];
        change(s);
        ASSERT_TRUE(call(*client, "settings.set", s.dump()).contains("result"));
    }
    // Which mixes carry sound once a play has been heard on one of them
    // (up to 10 s), then everything stopped and forgotten.
    std::pair<bool, bool> heard() {
        double spk = 0, vmic = 0;
        const auto until = std::chrono::steady_clock::now() + 10s;
        // The sound lasts 0.3 s: wait for most of it on the louder side.
        while (std::max(spk, vmic) < 9000 && std::chrono::steady_clock::now() < until) {
            spk += call(*client, "test.rendered", R"({"device":"spk"})")["result"]["loud_frames"]
                       .get<double>();
            vmic += call(*client, "test.rendered", R"({"device":"vmic"})")["result"]["loud_frames"]
                        .get<double>();
            std::this_thread::sleep_for(20ms);
        }
        (void)call(*client, "stop_all");
        // The next case starts once both mixes are silent again.
        const auto quiet_until = std::chrono::steady_clock::now() + 10s;
        for (int quiet = 0; quiet < 3 && std::chrono::steady_clock::now() < quiet_until;) {
            std::this_thread::sleep_for(20ms);
            const double loud =
                call(*client, "test.rendered", R"({"device":"spk"})")["result"]["loud_frames"]
                    .get<double>() +
                call(*client, "test.rendered", R"({"device":"vmic"})")["result"]["loud_frames"]
                    .get<double>();
            quiet = loud == 0 ? quiet + 1 : 0;
        }
        return {spk > 0, vmic > 0};
    }

    ControllerCore core;
    std::optional<RpcClient> client;
    fs::path path;
};

TEST_F(RemoteSocket, RepliesAndPlaysAsAsked) {
    set([](Json& s) { s["spam_guard"] = false; });
    RemoteClient remote(path);
    ASSERT_TRUE(remote.ok());
    struct Case {
        std::string_view request;
        std::string reply;
    } replies[] = {
        {"IsAlive", "R-200. OK."},
        {"isalive", "R-501. isalive not supported."},
        {"DoPlaySound(2,0,0)", "R-400. Bad request."},
        {"DoPlaySound(0)", "R-404. Not found."},
        {"DoPlaySound(4)", "R-404. Not found."},
        {"DoPlaySound(-1)", "R-400. Bad request."},
        {"DoPlaySound(+)", "R-400. Bad request."},
        {"DoPlaySound(x)", "R-400. Bad request."},
        {"DoPlaySound()", "R-400. Bad request."},
        {"DoPlaySound(3", "R-501. DoPlaySound(3 not supported."},
        {"SetVolume(101)", "R-400. Bad request."},
        {"SetVolume(-1)", "R-400. Bad request."},
        {"SetVolume(abc)", "R-400. Bad request."},
        {"SetVolume(55.5)", "R-200. OK."},
        {"GetVolume", "56"},
        {"GetPlayStatus", "STOPPED"},
    };
    for (const auto& c : replies) {
        SCOPED_TRACE(std::string(c.request));
        EXPECT_EQ(remote.ask(c.request), c.reply);
    }
    EXPECT_DOUBLE_EQ(call(*client, "settings.get")["result"]["speaker_volume"].get<double>(),
                     0.555);

    // Sound 2 goes to the microphone by its own choice.
    struct Play {
        std::string_view request;
        bool speaker;
        bool mic;
    } plays[] = {
        {"  DoPlaySound( 2 , true , false )  ", true, false},
        {"DoPlaySound(2)", false, true},
        {"DoPlaySound(2,false)", false, true},
        {"DoPlaySound(,2)", false, true},
    };
    for (const auto& p : plays) {
        SCOPED_TRACE(std::string(p.request));
        EXPECT_EQ(remote.ask(p.request), "R-200. OK.");
        EXPECT_EQ(heard(), std::make_pair(p.speaker, p.mic));
    }

    // Next after the last sound wraps to the first; previous from the first
    // to the last.
    RpcClient sub = core.subscriber();
    const auto played = [&](std::string_view request) {
        EXPECT_EQ(remote.ask(request), "R-200. OK.") << request;
        for (;;) {
            const Json e = next_event(sub, 10'000);
            if (e.is_null()) return std::int64_t{-1};
            if (e.value("type", "") == "voice_started") {
                (void)heard();
                return e["sound_id"].get<std::int64_t>();
            }
        }
    };
    EXPECT_EQ(played("DoPlaySound(3)"), 3);
    EXPECT_EQ(played("DoPlayNextSound"), 1);
    EXPECT_EQ(played("DoPlayPreviousSound"), 3);

    // A pause while playing stops: nothing plays then.
    EXPECT_EQ(remote.ask("DoPlaySound(1)"), "R-200. OK.");
    EXPECT_EQ(remote.ask("GetPlayStatus"), "PLAYING");
    EXPECT_EQ(remote.ask("DoTogglePause"), "R-200. OK.");
    EXPECT_EQ(remote.ask("GetPlayStatus"), "STOPPED");

    // A play the guard refuses says why.
    set([](Json& s) { s["spam_guard"] = true; });
    std::string refused;
    for (int i = 0; i < 10 && refused.empty(); ++i) {
        const std::string r = remote.ask("DoPlaySound(1,true,true)");
        if (r.rfind("R-400. ", 0) == 0) refused = r;
    }
    EXPECT_EQ(refused.rfind("R-400. spam koruması: ", 0), 0u) << refused;
}

TEST_F(RemoteSocket, TheSoundListIsEscapedXml) {
    ASSERT_EQ(core.sql("UPDATE sounds SET name = 'a&b \"c\"', duration_ms = 3725000 WHERE id = 1;"
                       "UPDATE sounds SET duration_ms = 0 WHERE id = 2;"),
              "");
    RemoteClient remote(path);
    const auto whole = [](const std::string& s) { return s.ends_with("</Soundlist>"); };
    const std::string list = remote.ask("GetSoundlist", whole);
    EXPECT_NE(list.find("title=\"a&amp;b &quot;c&quot;\" duration=\"62:05\""), std::string::npos)
        << list;
    EXPECT_NE(list.find("title=\"ses 2\" duration=\"00:00\""), std::string::npos) << list;
    ASSERT_EQ(core.sql("DELETE FROM sounds;"), "");
    const std::string empty = remote.ask("GetSoundlist", whole);
    EXPECT_EQ(empty.size(), 51u + 12u);
    EXPECT_EQ(empty, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Soundlist>\n</Soundlist>");
}

TEST_F(RemoteSocket, SwitchedOffEveryRequestIsRefused) {
    set([](Json& s) { s["remote_api"] = false; });
    RemoteClient remote(path);
    for (std::string_view r : {"IsAlive", "GetVolume", "Foo"}) {
        const std::string reply = remote.ask(r);
        EXPECT_EQ(reply, "R-403. Remote control is turned off in Tulmo.");
        EXPECT_EQ(reply.size(), 45u);
    }
}

TEST_F(RemoteSocket, OnlyThisUserConnectsAndOneCoreHoldsTheName) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second core with its own main pipe and the same runtime folder.
    CoreProcess second;
    second.set_env("XDG_RUNTIME_DIR", core.core.runtime_dir().string());
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(second.wait_for_log_line("^uzaktan kontrol borusu açılmadı: .+"));
    EXPECT_TRUE(second.wait_for_log_line("^hazır$"));
    RemoteClient remote(path);
    EXPECT_EQ(remote.ask("IsAlive"), "R-200. OK.");
    ASSERT_TRUE(second.signal(SIGINT));
    EXPECT_EQ(second.wait_exit(), 0);

    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as nobody";
    // The folders stay closed to others: open the way for this one check.
    const auto folder = path.parent_path();
    ::chmod(core.core.root().c_str(), 0711);
    ::chmod(core.core.runtime_dir().c_str(), 0711);
    ::chmod(folder.c_str(), 0711);
    ::chmod(path.c_str(), 0666);
    const std::string out = run_command(
        "printf IsAlive | setpriv --reuid=nobody --regid=nogroup --clear-groups socat -t 2 - "
        "UNIX-CONNECT:'" +
        path.string() + "'");
    EXPECT_EQ(out.find("R-200"), std::string::npos) << out;
    EXPECT_TRUE(core.core.wait_for_log_line("^uzaktan kontrol: bağlantı reddedildi: .+"));
    ::chmod(path.c_str(), 0600);
    ::chmod(folder.c_str(), 0700);
    ::chmod(core.core.runtime_dir().c_str(), 0700);
    ::chmod(core.core.root().c_str(), 0700);
    RemoteClient again(path);
    EXPECT_EQ(again.ask("IsAlive"), "R-200. OK.");
}

TEST_F(RemoteSocket, EarlyLeaversAndIdleClientsHoldNobodyUp) {
    {
        RemoteClient polite(path);
        EXPECT_EQ(polite.ask("IsAlive"), "R-200. OK.");
    }
    // Gone before its reply (or, when the core is quicker than the client,
    // right after it): either way nobody else waits for it.
    {
        RemoteClient rude(path);
        ASSERT_TRUE(rude.ok());
        ASSERT_TRUE(platform::send_all(rude.fd(), "GetSoundlist"));
        ::shutdown(rude.fd(), SHUT_RDWR);
    }
    RemoteClient idle(path);
    ASSERT_TRUE(idle.ok());
    RemoteClient busy(path);
    EXPECT_EQ(busy.ask("IsAlive"), "R-200. OK.");
    // The polite client left no line; the rude one at most one (the unit
    // test of the server holds the reply back to see it every time).
    int closed_lines = 0;
    for (const auto& line : core.core.stderr_lines())
        if (CoreProcess::text_of(line).rfind("uzaktan kontrol: bağlantı kapandı", 0) == 0)
            ++closed_lines;
    EXPECT_LE(closed_lines, 1);
}

// More idle clients than the socket serves at once: each new one takes the
// place of the one idle the longest, so "IsAlive" is always answered; and a
// client silent past the idle limit is let go while a talking one stays.
TEST(RemoteSocketLimits, IdleClientsMakeRoomAndAreLetGo) {
    ControllerCore core({}, [](CoreProcess& p) {
        std::ofstream(p.root() / "overrides.json") << R"({"remote_idle_ms": 3000})";
        p.set_env("TULMO_TEST_OVERRIDES", (p.root() / "overrides.json").string());
    });
    ASSERT_TRUE(remote_pipe_open(core.core));
    const fs::path path = remote_socket(core.core);
    std::vector<std::unique_ptr<RemoteClient>> idle;
    for (int i = 0; i < 300; ++i) {
        idle.push_back(std::make_unique<RemoteClient>(path));
        ASSERT_TRUE(idle.back()->ok()) << i;
    }
    RemoteClient asking(path);
    EXPECT_EQ(asking.ask("IsAlive"), "R-200. OK.");
    // The first ones went to make room: their read ends.
    char byte = 0;
    auto ended = [&](RemoteClient& c, int wait_ms) {
        auto n = platform::recv_some(c.fd(), std::span<char>(&byte, 1), wait_ms);
        // A time-out is an error of kind timed_out; a reset is an end too.
        return n ? *n == 0 : n.error().kind != platform::SocketErrorKind::timed_out;
    };
    EXPECT_TRUE(ended(*idle.front(), 5000));
    EXPECT_TRUE(core.core.wait_for_log_line(
        "^uzaktan kontrol: 255 bağlantı dolu; en uzun boşta kalan kapatıldı \\(1 kez\\)$"));
    idle.clear();

    RemoteClient quiet(path);
    RemoteClient talking(path);
    ASSERT_TRUE(quiet.ok() && talking.ok());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(talking.ask("IsAlive"), "R-200. OK.");
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_TRUE(ended(quiet, 5000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(talking.ask("IsAlive"), "R-200. OK.");
    EXPECT_TRUE(
        core.core.wait_for_log_line("^uzaktan kontrol: 3 sn boşta kalan [0-9]+ bağlantı "
                                    "kapatıldı$"));
}

}  // namespace
}  // namespace tulmo::e2e

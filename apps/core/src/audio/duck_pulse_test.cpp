// Ducking on a private PulseAudio daemon: paplay streams are the other
// applications, their sink-inputs the sessions.

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "base/folders.h"
#include "platform/audio/backend.h"
#include "platform/audio/process_table.h"
#include "platform/audio/pulse_backend.h"
#include "platform/process.h"
#include "platform/whole_file.h"

#include "audio/duck.h"
#include "audio/testing/pulse_daemon.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

namespace pa = platform::audio;
using namespace std::chrono_literals;

// Its presence turns a run of this binary into the child, and its value is the path of the file
// the child creates once it has lowered the players.
constexpr const char* kChildEnv = "TULMO_DUCK_TEST_CHILD";
constexpr std::uint32_t kNorm = 65536;  // PA_VOLUME_NORM

// Gives each test its own daemon, data folder and players. Time is the exception to the real
// setup: it stands still until a test moves it.
struct DuckOnPulse : ::testing::Test {
    std::unique_ptr<testing::PulseDaemon> daemon;
    testing::ShellFolders dir;
    std::vector<platform::Process> players;
    std::int64_t now = 0;

    void SetUp() override {
        // GoogleTest runs TearDown after a skip as well, so TearDown has to cope with no daemon
        // and no players.
        if (std::getenv(kChildEnv)) GTEST_SKIP() << "runs in the child only";
        std::string why;
        daemon = testing::PulseDaemon::start(&why);
        if (!daemon) GTEST_SKIP() << "no private PulseAudio daemon: " << why;
        daemon->export_env();
        pa::set_backend(pa::make_pulse_backend());
        std::filesystem::create_directories(dir.data());
        // A minute of tone, so that the streams are still playing while a test inspects them.
        ASSERT_TRUE(daemon
                        ->tool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16",
                                (dir.root() / "tone.wav").string(), "synth", "60", "sine", "440",
                                "vol", "0.2"})
                        .ok());
    }
    void TearDown() override {
        // Players go first and the daemon last, with the backend removed in between, so nothing
        // still uses the daemon when it ends.
        for (auto& p : players) (void)p.kill();
        players.clear();
        pa::set_backend(nullptr);
        daemon.reset();
    }
    // Starts one player and returns its process id, which is how sink_input finds its stream
    // later.
    std::uint32_t play() {
        platform::SpawnOptions o;
        o.argv = {"paplay", (dir.root() / "tone.wav").string()};
        o.stdout_mode = o.stderr_mode = platform::StdioMode::null;
        auto p = platform::spawn_process(o);
        EXPECT_TRUE(p);
        players.push_back(std::move(*p));
        return std::uint32_t(players.back().pid());
    }
    // The sink-input of `pid`: its index and raw volume of the first channel.
    std::optional<std::pair<std::string, std::uint32_t>> sink_input(std::uint32_t pid) {
        const auto r = daemon->pactl({"list", "sink-inputs"});
        const std::string marker = "application.process.id = \"" + std::to_string(pid) + "\"";
        std::size_t at = 0;
        for (;;) {
            const std::size_t start = r.out.find("Sink Input #", at);
            if (start == std::string::npos) return std::nullopt;
            // For the last block this is npos; the length then becomes huge and substr cuts it at
            // the end of the output.
            const std::size_t end = r.out.find("Sink Input #", start + 1);
            const std::string block = r.out.substr(start, end - start);
            at = start + 1;
            if (block.find(marker) == std::string::npos) continue;
            std::smatch m;
            // The volume pattern skips the channel name and takes the raw number: "Volume:
            // front-left: 32768 / 50%" gives 32768.
            const std::regex index("Sink Input #(\\d+)"), volume("Volume: [^:]+:\\s*(\\d+)");
            if (!std::regex_search(block, m, index)) return std::nullopt;
            std::string idx = m[1];
            if (!std::regex_search(block, m, volume)) return std::nullopt;
            return std::pair{idx, std::uint32_t(std::stoul(m[1]))};
        }
    }
    // Polls until every player has a sink-input, pausing 5 s in total at most. FAIL leaves only
    // this function, so a test goes on after it.
    void wait_for_streams(const std::vector<std::uint32_t>& pids) {
        for (int i = 0; i < 500; ++i) {
            bool all = true;
            for (auto pid : pids) all = all && sink_input(pid);
            if (all) return;
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "paplay streams did not appear";
    }
    // Throws when the stream is gone, which GoogleTest reports as a failure.
    std::uint32_t raw_volume(std::uint32_t pid) { return sink_input(pid).value().second; }
    DuckEnv env() {
        // The real session walk and process id, with only the clock replaced, so the quiet delay
        // needs no sleeping.
        DuckEnv e = audio_duck_env();
        e.now_ms = [this] { return now; };
        return e;
    }
};

TEST_F(DuckOnPulse, APlayerIsLoweredWhileDuckedAndComesBackAfter) {
    const std::uint32_t pid = play();
    wait_for_streams({pid});
    EXPECT_EQ(raw_volume(pid), kNorm);
    auto j = open_duck_journal(dir.data(), env());
    j->apply_ducking(0.5f);
    // Half the linear gain: the cube root of it on the server's slider.
    EXPECT_NEAR(double(raw_volume(pid)) / kNorm, std::cbrt(0.5), 0.01);
    ASSERT_EQ(j->entries().size(), 1u);
    EXPECT_TRUE(j->entries()[0].instance.ends_with("|1%b" + std::to_string(pid)));
    // Quiet passes at 0, 250 and 500 ms; the third one restores.
    for (int i = 0; i < 3; ++i, now += kDuckPeriodMs) j->apply_ducking(std::nullopt);
    EXPECT_NEAR(double(raw_volume(pid)), double(kNorm), kNorm * 0.005);
    EXPECT_EQ(*dir.read("duck.json"), "[]");
}

// The child of the next test: lowers every player to half, says so, and
// waits to be killed.
TEST(DuckOnPulseChild, LowersAndWaitsToBeKilled) {
    const char* ready = std::getenv(kChildEnv);
    if (!ready) GTEST_SKIP() << "started by DuckOnPulse.AKilledCoreIsRepairedAtTheNextStart";
    pa::set_backend(pa::make_pulse_backend());
    auto j = open_duck_journal(base::resolve_data_dir(), audio_duck_env());
    j->apply_ducking(0.5f);
    // Renamed into place: the parent never sees it half-written.
    (void)platform::replace_file(ready, std::to_string(j->entries().size()));
    // The journal object is still alive here, so the kill ends the process before its destructor
    // could restore anything.
    std::this_thread::sleep_for(60s);
}

TEST_F(DuckOnPulse, AKilledCoreIsRepairedAtTheNextStart) {
    const std::uint32_t a = play(), b = play(), c = play();
    wait_for_streams({a, b, c});
    const auto ready = dir.root() / "ducked";
    platform::SpawnOptions o;
    // Starts this same test binary again, limited to the one test that plays the child.
    o.argv = {platform::current_executable()->string(),
              "--gtest_filter=DuckOnPulseChild.LowersAndWaitsToBeKilled"};
    o.stdout_mode = o.stderr_mode = platform::StdioMode::null;
    ::setenv(kChildEnv, ready.c_str(), 1);
    // The variable is set only around this call, so the child inherits it and later tests in this
    // process do not see it.
    auto child = platform::spawn_process(o);
    ::unsetenv(kChildEnv);
    ASSERT_TRUE(child);
    // Gives the child about 10 s to duck and report.
    for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(ready));
    ASSERT_TRUE(child->kill());
    // The child must be gone before its journal is read and opened again here.
    ASSERT_TRUE(child->wait());
    // A killed process leaves the volume lowered on the server, which is the state to be repaired.
    EXPECT_NEAR(double(raw_volume(a)) / kNorm, std::cbrt(0.5), 0.01);
    ASSERT_EQ(platform::read_file(ready).value_or(""), "3");
    // The journal the killed run left: three compact entries, each lowered
    // from 1.0 to 0.5.
    const std::string journal = dir.read("duck.json").value_or("");
    const std::regex entry(
        "\\{\"instance\":\"[^\"]+\\|1%b\\d+\",\"original\":1\\.0,\"set\":0\\.5\\}");
    std::string rebuilt = "[";
    // Joins the matched entries again; the result equals the journal only if nothing else stands
    // between or around them.
    for (auto it = std::sregex_iterator(journal.begin(), journal.end(), entry);
         it != std::sregex_iterator(); ++it)
        rebuilt += (rebuilt.size() > 1 ? "," : "") + it->str();
    EXPECT_EQ(rebuilt + "]", journal);
    // Two bars in each of the three instance names.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '|'), 6) << journal;
    // Meanwhile the user turns one player up to 90 % on the slider.
    const auto c_input = sink_input(c)->first;
    // This is no longer the volume the journal recorded as set, so the restore must leave it
    // alone.
    ASSERT_TRUE(daemon->pactl({"set-sink-input-volume", c_input, "90%"}).ok());

    // Opening alone repairs; no ducking pass is made in this test.
    auto j = open_duck_journal(dir.data(), env());
    std::size_t lines = 0;
    for (const auto& l : dir.log_texts())
        lines += l == "kısma: önceki çalışmadan 3 uygulama kısık kalmış, geri yükleniyor";
    EXPECT_EQ(lines, 1u);
    EXPECT_NEAR(double(raw_volume(a)), double(kNorm), kNorm * 0.005);
    EXPECT_NEAR(double(raw_volume(b)), double(kNorm), kNorm * 0.005);
    EXPECT_NEAR(double(raw_volume(c)) / kNorm, 0.9, 0.005);
    EXPECT_TRUE(j->entries().empty());
    EXPECT_EQ(*dir.read("duck.json"), "[]");
}

}  // namespace
}  // namespace tulmo::core

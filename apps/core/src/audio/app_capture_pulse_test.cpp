// Application capture on a private PulseAudio daemon: a paplay tone is what
// "app" records and what "all_except" leaves out.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/audio/backend.h"
#include "platform/audio/pulse_backend.h"
#include "platform/process.h"

#include "audio/record_capture.h"
#include "audio/testing/pulse_daemon.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

namespace pa = platform::audio;
using namespace std::chrono_literals;

TEST(AppCaptureOnPulse, IncludesTheApplicationOrEverythingButIt) {
    std::string why;
    auto daemon = testing::PulseDaemon::start(&why);
    if (!daemon) GTEST_SKIP() << "no private PulseAudio daemon: " << why;
    daemon->export_env();
    pa::set_backend(pa::make_pulse_backend());
    testing::ShellFolders dir;
    const auto wav = dir.root() / "tone.wav";
    ASSERT_TRUE(daemon
                    ->tool({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav.string(),
                            "synth", "30", "sine", "440", "vol", "0.5"})
                    .ok());

    // paplay is pacat under another name, and the daemon's own helpers are
    // pacat too: the player gets an executable of its own, whose name (with
    // "play" in it) still makes pacat play a file.
    const auto player_exe = dir.root() / "tonplay";
    std::filesystem::copy_file("/usr/bin/pacat", player_exe);
    std::filesystem::permissions(player_exe, std::filesystem::perms::owner_all);
    // Not running yet: "app" waits for it (a Windows name matches here too).
    Recorder rec(dir.root() / "recordings");
    ASSERT_TRUE(rec.configure_replay_buffer(5, RecordSource::App, "tonplay.exe"));
    EXPECT_EQ(rec.recording_status().device,
              "tonplay açık değil — açılınca kayıt kendiliğinden başlar");

    platform::SpawnOptions o;
    o.argv = {player_exe.string(), wav.string()};
    o.stdout_mode = o.stderr_mode = platform::StdioMode::null;
    auto player = platform::spawn_process(o);
    ASSERT_TRUE(player);

    const auto grab_peak = [&](Recorder& r) {
        auto g = r.grab_last_seconds(1);
        return g ? peak_of(g->samples) : -1.0f;
    };
    // Capture starts within about half a second of the process appearing
    // (plus the server's first monitor refresh); the tone follows.
    float peak = -1;
    for (int i = 0; i < 1000 && peak < 0.3f; ++i) {
        std::this_thread::sleep_for(10ms);
        peak = grab_peak(rec);
    }
    EXPECT_EQ(rec.recording_status().device, "tonplay");
    EXPECT_NEAR(peak, 0.5f, 0.05f);

    Recorder except(dir.root() / "recordings");
    ASSERT_TRUE(except.configure_replay_buffer(5, RecordSource::AllExcept, "tonplay"));
    EXPECT_EQ(except.recording_status().device, "Her şey (tonplay hariç)");
    std::this_thread::sleep_for(1200ms);
    EXPECT_GE(grab_peak(except), 0.0f);  // captured, kept on time with silence
    EXPECT_LT(grab_peak(except), 0.01f);

    (void)player->kill();
    (void)player->wait();
    EXPECT_TRUE(except.configure_replay_buffer(0, RecordSource::AllExcept, "tonplay"));
    EXPECT_TRUE(rec.configure_replay_buffer(0, RecordSource::App, "tonplay.exe"));
    std::this_thread::sleep_for(50ms);  // the capture threads see their stop flags
    pa::set_backend(nullptr);
}

}  // namespace
}  // namespace tulmo::core

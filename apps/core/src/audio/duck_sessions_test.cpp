/*
 * Runs ducking through the real session walk on a virtual audio backend, with sessions spread over
 * two render devices and one capture device. It shows which sessions a pass may touch, how a fault
 * on one device differs from a fault of the whole listing, and that volumes come back after the
 * quiet delay. The backend is global, so it is set before the journal opens and removed after the
 * journal is gone.
 */
#include <gtest/gtest.h>

#include "platform/audio/process_table.h"
#include "platform/audio/virtual_backend.h"

#include "audio/duck.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

namespace pa = platform::audio;

TEST(DuckSessions, EveryRenderEndpointIsWalkedButOurOwnAndUnknownProcessesStay) {
    testing::ShellFolders dir;
    std::filesystem::create_directories(dir.data());
    auto audio = pa::VirtualAudio::create(pa::VirtualAudio::Mode::VirtualClock);
    pa::set_backend(audio);
    pa::VirtualDevice d;
    d.name = "Hoparlör";
    const std::string speakers = audio->add_device(d);
    d.name = "Kulaklık";
    const std::string headset = audio->add_device(d);
    d.name = "Mikrofon";
    d.flow = pa::Flow::Capture;
    const std::string mic = audio->add_device(d);
    const auto session = [&](const std::string& dev, std::uint32_t pid, const char* exe,
                             float volume, pa::SessionState state = pa::SessionState::Active) {
        pa::VirtualSession s;
        s.device_id = dev;
        s.pid = pid;
        s.exe_path = exe;
        s.volume = volume;
        s.state = state;
        return audio->add_session(s);
    };
    const int discord = session(speakers, 42, "Discord.exe", 0.8f);
    // An inactive session can start sounding again at any moment, so it has to be lowered too.
    const int paused = session(speakers, 43, "player", 0.6f, pa::SessionState::Inactive);
    const int game = session(headset, 44, "game", 1.0f);
    // Our own process id and process id 0 are the two that ducking leaves at full volume.
    const int own = session(speakers, pa::current_process_id(), "tulmo-core", 1.0f);
    const int system = session(speakers, 0, "", 1.0f);
    const int recorder = session(mic, 45, "recorder", 1.0f);

    std::int64_t now = 0;
    DuckEnv env = audio_duck_env();
    // The journal reads this variable through the reference, so advancing it below moves its
    // clock.
    env.now_ms = [&] { return now; };
    auto j = open_duck_journal(dir.data(), env);
    // An endpoint whose sessions cannot be listed is passed over.
    audio->inject_fault("activate_session_manager", headset, 1);
    j->apply_ducking(0.5f);
    EXPECT_FLOAT_EQ(audio->session_volume(discord), 0.4f);
    EXPECT_FLOAT_EQ(audio->session_volume(paused), 0.3f);  // every state counts
    EXPECT_FLOAT_EQ(audio->session_volume(game), 1.0f);
    EXPECT_FLOAT_EQ(audio->session_volume(own), 1.0f);
    EXPECT_FLOAT_EQ(audio->session_volume(system), 1.0f);
    EXPECT_FLOAT_EQ(audio->session_volume(recorder), 1.0f);  // capture sessions are not walked
    j->apply_ducking(0.5f);                                  // the next pass finds it
    EXPECT_FLOAT_EQ(audio->session_volume(game), 0.5f);
    // Discord, the paused player and the game; the own, system and capture sessions never get an
    // entry.
    EXPECT_EQ(j->entries().size(), 3u);

    // The user turns Discord up meanwhile; the others go back.
    audio->set_session_volume(discord, 0.7f);
    for (int i = 0; i < 3; ++i, now += kDuckPeriodMs) j->apply_ducking(std::nullopt);
    // 0.7 is not the 0.4 that was set, so it counts as the user's choice.
    EXPECT_FLOAT_EQ(audio->session_volume(discord), 0.7f);
    EXPECT_FLOAT_EQ(audio->session_volume(paused), 0.6f);
    EXPECT_FLOAT_EQ(audio->session_volume(game), 1.0f);
    EXPECT_TRUE(j->entries().empty());

    // No endpoints can be listed: the pass fails whole and says so.
    audio->inject_fault("enum_endpoints", std::nullopt, 1, "uç noktalar listelenemedi");
    j->apply_ducking(0.2f);
    // Without a list nothing is lowered, not even sessions known from earlier passes.
    EXPECT_FLOAT_EQ(audio->session_volume(game), 1.0f);
    std::size_t lines = 0;
    for (const auto& l : dir.log_texts()) lines += l == "kısma: uç noktalar listelenemedi";
    EXPECT_EQ(lines, 1u);
    // Dropping the journal can restore once more, which needs the backend, so it goes first.
    j.reset();
    pa::set_backend(nullptr);
}

}  // namespace
}  // namespace tulmo::core

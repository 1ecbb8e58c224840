#include "audio/cable_route.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "feed/testing/section_fixture.h"
#include "platform/audio/virtual_backend.h"

#include "audio/mic_route.h"
#include "audio/mic_shared.h"
#include "audio/testing/drifting_backend.h"
#include "audio/testing/mic_test_support.h"

namespace tulmo::core {
namespace {

namespace pa = platform::audio;
using testing::stereo_clip;
using testing::to_mic;

// The route thread on the virtual backend and its clock (and a private
// shared-memory prefix, for the runs that open the feed). Microphones are
// added before the output device: the virtual devices tick in creation
// order, so each period's packet is there when the output's event wakes the
// route, as it would be with a real device's steady clock.
class RouteOnVirtual : public testing::OnVirtualClock<feed::testing::SectionFixture> {
  protected:
    std::string render(std::string name) {
        pa::VirtualDevice d;
        d.flow = pa::Flow::Render;
        d.name = std::move(name);
        return m_audio->add_device(d);
    }
    std::string capture(std::string name) {
        pa::VirtualDevice d;
        d.flow = pa::Flow::Capture;
        d.name = std::move(name);
        return m_audio->add_device(d);
    }
    // `seconds` of a constant stereo frame (left, right) for a microphone.
    void speak(const std::string& mic, float left, float right, int seconds) {
        std::vector<float> s(std::size_t(seconds) * 48000 * 2);
        for (std::size_t i = 0; i < s.size(); i += 2) {
            s[i] = left;
            s[i + 1] = right;
        }
        m_audio->push_capture(mic, s);
    }
    void start() {
        start_thread([&](engine::Mixer mixer) {
            return spawn_mic_thread(std::move(mixer), m_shared, m_quit);
        });
    }
    void play(engine::Clip clip, std::uint64_t id = 1) {
        ASSERT_TRUE(engine::mixer_play(*m_handle, id, std::move(clip), to_mic()));
    }
    // The chain thread runs on real time while the route runs on the test's
    // clock: one block asks for the chain, then the test waits for the chain
    // of the current settings to be built before moving the clock on.
    void chain_ready() {
        clock().advance_ms(10);
        const std::uint64_t generation = m_shared->voice.settings_generation.load();
        for (int i = 0; i < 10000 && m_shared->voice.prep_built_generation.load() != generation;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(m_shared->voice.prep_built_generation.load(), generation);
    }
    std::uint8_t route_state() { return m_shared->route.route_state.load(); }
    // Samples of `out` (left channel) within 1e-4 of `v`.
    static std::size_t frames_at(const std::vector<float>& out, float v, int channel = 0) {
        std::size_t n = 0;
        for (std::size_t i = std::size_t(channel); i < out.size(); i += 2)
            n += std::abs(out[i] - v) < 1e-4f;
        return n;
    }

    std::shared_ptr<MicShared> m_shared = mic_shared_new();
};

TEST_F(RouteOnVirtual, SafeModeWithoutAMicrophoneCarriesTheSounds) {
    const std::string cable = render("CABLE Input (VB-Audio Virtual Cable)");
    set_mic_route(*m_shared, true, std::nullopt);
    start();
    clock().advance_ms(50);
    EXPECT_EQ(route_state(), std::uint8_t(MicRouteState::Live));
    EXPECT_EQ(mic_output_format(*m_shared), (MicFormat{48000, 2}));
    EXPECT_EQ(m_log.count("mikrofon: güvenli mod (VB-Cable)"), 1);
    EXPECT_EQ(m_log.count("güvenli mod: gerçek mikrofon bulunamadı, yalnız sesler gidecek"), 1);
    EXPECT_EQ(m_log.count("güvenli mod: CABLE Input (VB-Audio Virtual Cable) ← mikrofon yok "
                          "(10 ms tampon)"),
              1);

    m_audio->take_rendered(cable);
    play(stereo_clip(4800, 0.3f));
    clock().advance_ms(200);
    auto out = m_audio->take_rendered(cable);
    EXPECT_GE(frames_at(out, 0.3f), 4800u - 200u);

    EXPECT_EQ(voice_state(*m_shared), VoiceChangerState::Off);
}

TEST_F(RouteOnVirtual, MicrophoneChosenDuringTheRunIsOpenedWithinASecond) {
    const std::string old_mic = capture("Eski Mikrofon");
    const std::string usb = capture("USB Mikrofon");
    const std::string cable = render("CABLE Input");
    speak(old_mic, 0.1f, 0.1f, 3);
    speak(usb, 0.25f, 0.25f, 3);
    set_mic_route(*m_shared, true, std::nullopt);
    start();
    clock().advance_ms(100);
    EXPECT_EQ(m_log.count("güvenli mod: CABLE Input ← Eski Mikrofon (10 ms tampon)"), 1);
    set_mic_route(*m_shared, true, usb);
    clock().advance_ms(1000);
    EXPECT_EQ(m_log.count("güvenli mod: mikrofon seçimi değişti"), 1);
    EXPECT_EQ(m_log.count("güvenli mod: CABLE Input ← USB Mikrofon (10 ms tampon)"), 1);
    clock().advance_ms(100);
    m_audio->take_rendered(cable);
    play(stereo_clip(4800, 0.3f));
    clock().advance_ms(200);
    const auto out = m_audio->take_rendered(cable);
    EXPECT_GE(frames_at(out, 0.55f), 4800u - 200u);
    EXPECT_GE(frames_at(out, 0.25f), 4000u);  // the voice alone after the sound
}

TEST_F(RouteOnVirtual, BlockVoiceAndTheVoiceStep) {
    const std::string mic = capture("USB Mikrofon");
    const std::string cable = render("CABLE Input");
    speak(mic, 0.4f, 0.0f, 4);
    set_block_voice(*m_shared, true);
    set_mic_route(*m_shared, true, std::nullopt);
    start();
    clock().advance_ms(100);
    m_audio->take_rendered(cable);
    play(stereo_clip(4800, 0.3f));
    clock().advance_ms(200);
    auto out = m_audio->take_rendered(cable);
    // While the sound plays the microphone is consumed but not heard.
    EXPECT_GE(frames_at(out, 0.3f), 4800u - 200u);
    EXPECT_EQ(frames_at(out, 0.7f), 0u);
    clock().advance_ms(100);
    out = m_audio->take_rendered(cable);
    EXPECT_GE(frames_at(out, 0.4f, 0), 4000u);
    EXPECT_GE(frames_at(out, 0.0f, 1), 4000u);

    // An active voice: the processed (mono) voice in both channels.
    VoiceFxSnapshot s;
    s.enabled = true;
    s.params = VoiceParams{};
    store_voice_snapshot(*m_shared, s);
    chain_ready();
    clock().advance_ms(100);
    m_audio->take_rendered(cable);
    clock().advance_ms(100);
    out = m_audio->take_rendered(cable);
    // The chain's DC blocker takes the test's constant level down; both
    // channels carry the same processed voice.
    std::size_t processed = 0;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2)
        processed += out[i] == out[i + 1] && std::abs(out[i]) < 0.19f;
    EXPECT_GE(processed, 4000u);
    EXPECT_EQ(voice_state(*m_shared), VoiceChangerState::Active);
    // Monitoring only: the voice is tapped but passes unprocessed.
    s.params.reset();
    s.monitor = true;
    store_voice_snapshot(*m_shared, s);
    clock().advance_ms(100);
    EXPECT_EQ(voice_state(*m_shared), VoiceChangerState::Preview);
}

TEST_F(RouteOnVirtual, NoCableIsLoggedOnceAndSoundsStillEnd) {
    render("Hoparlör");
    set_mic_route(*m_shared, true, std::nullopt);
    start();
    play(stereo_clip(14400, 0.3f));  // 300 ms
    clock().advance_ms(3500);
    EXPECT_EQ(m_log.count("güvenli mod: VB-Cable bulunamadı (\"CABLE Input\" çıkışı yok)"), 1);
    EXPECT_EQ(route_state(), std::uint8_t(MicRouteState::NoCable));
    EXPECT_EQ(m_handle->drain_returns(), 1u);  // the clip came back: its sound ended
}

TEST_F(RouteOnVirtual, SwitchingToCableAndBackPublishesNoFormat) {
    m_shared->route.feed_path.store(true);
    render("CABLE Input");
    start();
    clock().advance_ms(50);
    set_mic_route(*m_shared, true, std::nullopt);
    clock().advance_ms(100);
    EXPECT_EQ(mic_output_format(*m_shared), (MicFormat{48000, 2}));
    set_mic_route(*m_shared, false, std::nullopt);
    clock().advance_ms(300);
    EXPECT_EQ(m_log.count("mikrofon: güvenli mod (VB-Cable)"), 1);
    EXPECT_EQ(m_log.count("mikrofon: otomatik mod (APO)"), 1);
    EXPECT_LT(m_log.text().find("güvenli mod (VB-Cable)"), m_log.text().find("otomatik mod"));
    EXPECT_FALSE(mic_output_format(*m_shared));
}

TEST_F(RouteOnVirtual, VirtualMicrophoneCarriesMicrophoneAndSoundsUntilItsSinkGoes) {
    const std::string own = capture("Tulmo Mikrofon");
    const std::string mic = capture("USB Mikrofon");
    const std::string sink = render("Tulmo Mikrofon Girişi");
    m_audio->set_default(pa::Flow::Capture, own);
    speak(mic, 0.25f, 0.25f, 3);
    start();
    clock().advance_ms(100);
    EXPECT_EQ(route_state(), std::uint8_t(MicRouteState::Live));
    EXPECT_EQ(m_log.count("sanal mikrofon: Tulmo Mikrofon Girişi ← USB Mikrofon (10 ms tampon)"),
              1);
    m_audio->take_rendered(sink);
    play(stereo_clip(4800, 0.3f));
    clock().advance_ms(200);
    const auto out = m_audio->take_rendered(sink);
    EXPECT_GE(frames_at(out, 0.55f), 4800u - 200u);
    EXPECT_EQ(m_audio->running_streams(own), 0);

    m_audio->remove_device(sink);
    clock().advance_ms(2500);
    EXPECT_EQ(route_state(), std::uint8_t(MicRouteState::NoApo));
    EXPECT_EQ(m_log.count("sanal mikrofon: Tulmo sanal mikrofonu bulunamadı (\"tulmo_mic_sink\" "
                          "çıkışı yok)"),
              1);
}

// The microphone's clock runs a fifth faster than the cable's.
class RouteWithFastMicrophone : public RouteOnVirtual {
  protected:
    void SetUp() override {
        pa::set_backend(std::make_shared<testing::DriftingBackend>(m_audio, 5));
    }
};

TEST_F(RouteWithFastMicrophone, DriftIsCorrectedAndLoggedWhenTheRunEnds) {
    const std::string mic = capture("USB Mikrofon");
    const std::string cable = render("CABLE Input");
    speak(mic, 0.25f, 0.25f, 6);
    set_mic_route(*m_shared, true, mic);
    start();
    clock().advance_ms(4000);
    // The queue never holds more than 80 ms: the delay stays bounded.
    EXPECT_EQ(m_log.count("güvenli mod: saat düzeltmesi"), 0);
    set_mic_route(*m_shared, false, mic);
    clock().advance_ms(100);
    const std::string text = m_log.text();
    const auto at = text.find("güvenli mod: saat düzeltmesi — atılan ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::uint64_t dropped =
        std::stoull(text.substr(at + std::string("güvenli mod: saat düzeltmesi — atılan ").size()));
    // 96 frames a period for about 4 s, give or take what the queue held.
    EXPECT_GT(dropped, 30000u);
    EXPECT_LE(dropped, 42000u);
    EXPECT_NE(text.find("frame, eksik 0 frame"), std::string::npos);
}

}  // namespace
}  // namespace tulmo::core

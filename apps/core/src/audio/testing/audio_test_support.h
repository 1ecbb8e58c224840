#pragma once

// Helpers of the audio threads' tests: log capture in a private data folder,
// clips, and a fixture base that runs one audio thread on the virtual
// backend's clock.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/quit_flag.h"
#include "base/thread.h"
#include "engine/audio.h"
#include "engine/mixer.h"
#include "platform/audio/virtual_backend.h"

namespace tulmo::core::testing {

// Log lines go to core.log in a private data folder, where tests read them.
class LogCapture {
  public:
    LogCapture() {
        std::random_device rd;
        m_dir =
            std::filesystem::temp_directory_path() / ("tulmo-audio-test-" + std::to_string(rd()));
        std::filesystem::create_directories(m_dir);
        ::setenv("TULMO_DATA_DIR", m_dir.c_str(), 1);
        base::reset_log_handle();
    }
    ~LogCapture() {
        ::unsetenv("TULMO_DATA_DIR");
        base::reset_log_handle();
        std::filesystem::remove_all(m_dir);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const {
        std::ifstream in(m_dir / "core.log");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    int count(std::string_view needle) const {
        const std::string t = text();
        int n = 0;
        for (std::size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1))
            ++n;
        return n;
    }
    const std::filesystem::path& dir() const { return m_dir; }

  private:
    std::filesystem::path m_dir;
};

// A stereo clip of `frames` frames: a constant, or a sine of `hz`.
inline engine::Clip stereo_clip(std::size_t frames, float amplitude, double hz = 0) {
    std::vector<float> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v =
            hz > 0 ? amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i) / 48000.0))
                   : amplitude;
        s[2 * i] = s[2 * i + 1] = v;
    }
    return engine::Clip(std::move(s));
}

// One audio thread (the speaker or the microphone route) on the virtual
// backend's clock, with its mixer and its log. `Base` is the fixture below it
// (::testing::Test, or one with setup of its own, which runs first).
template <class Base = ::testing::Test>
class OnVirtualClock : public Base {
  protected:
    // `stop_advance_ms`: how much clock time stop() lets pass, so the thread
    // wakes and sees the quit flag.
    explicit OnVirtualClock(int stop_advance_ms = 300) : m_stop_advance_ms(stop_advance_ms) {}

    void SetUp() override {
        Base::SetUp();
        platform::audio::set_backend(m_audio);
    }
    void TearDown() override {
        stop();
        platform::audio::set_backend(nullptr);
        Base::TearDown();
    }

    // Starts the thread `spawn(mixer)` makes against a fresh mixer and waits
    // until it has attached to the clock.
    template <class Spawn>
    void start_thread(Spawn&& spawn) {
        auto [handle, mixer] = engine::mixer_new();
        m_handle.emplace(std::move(handle));
        auto t = spawn(std::move(mixer));
        ASSERT_TRUE(t);
        m_thread = std::move(*t);
        ASSERT_TRUE(clock().wait_for_attached(1));
    }
    void stop() {
        if (!m_thread.joinable()) return;
        m_quit.set();
        clock().advance_ms(m_stop_advance_ms);
        clock().release_all();
        m_thread.join();
    }
    platform::audio::VirtualClock& clock() { return *m_audio->virtual_clock(); }

    LogCapture m_log;
    std::shared_ptr<platform::audio::VirtualAudio> m_audio =
        platform::audio::VirtualAudio::create(platform::audio::VirtualAudio::Mode::VirtualClock);
    base::QuitFlag m_quit;
    std::optional<engine::MixerHandle> m_handle;
    base::Thread m_thread;

  private:
    int m_stop_advance_ms;
};

}  // namespace tulmo::core::testing

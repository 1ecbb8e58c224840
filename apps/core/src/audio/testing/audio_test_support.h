#pragma once

// Helpers of the microphone route's tests: log capture in a private data
// folder, clips, and the route thread on a backend the test controls.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "engine/audio.h"
#include "engine/mixer.h"

namespace tulmo::core::testing {

// Log lines go to core.log in a private data folder, where tests read them.
class MicLogCapture {
  public:
    MicLogCapture() {
        std::random_device rd;
        m_dir = std::filesystem::temp_directory_path() / ("tulmo-mic-test-" + std::to_string(rd()));
        std::filesystem::create_directories(m_dir);
        ::setenv("TULMO_DATA_DIR", m_dir.c_str(), 1);
        base::reset_log_handle();
    }
    ~MicLogCapture() {
        ::unsetenv("TULMO_DATA_DIR");
        base::reset_log_handle();
        std::filesystem::remove_all(m_dir);
    }
    MicLogCapture(const MicLogCapture&) = delete;
    MicLogCapture& operator=(const MicLogCapture&) = delete;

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
inline engine::Clip mic_clip(std::size_t frames, float amplitude, double hz = 0) {
    std::vector<float> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v =
            hz > 0 ? amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i) / 48000.0))
                   : amplitude;
        s[2 * i] = s[2 * i + 1] = v;
    }
    return engine::Clip(std::move(s));
}

inline engine::PlayParams to_mic() {
    engine::PlayParams p;
    p.to_mic = true;
    return p;
}

}  // namespace tulmo::core::testing

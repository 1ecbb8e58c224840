#pragma once

// Test support for decoding and export: private temporary folders, fixtures
// made with ffmpeg and sox, and what ffprobe says about a file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio.h"

namespace tulmo::engine::testing {

// A fresh folder removed with everything in it at the end of the test. It
// also becomes the data folder (core.log) and TMPDIR (the decoder child's
// folders) for the test's duration.
class TestDir {
  public:
    TestDir();
    ~TestDir();
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::filesystem::path& path() const { return m_dir; }
    std::filesystem::path operator/(const std::string& name) const { return m_dir / name; }
    // The per-user temporary folder inside it that the decoder child uses.
    std::filesystem::path temp_dir() const;
    // Names in temp_dir() that start with "tulmo-mf-".
    std::vector<std::string> child_folders() const;
    // What log_line wrote during the test.
    std::string log() const;

  private:
    std::filesystem::path m_dir;
};

// Runs a program with its arguments (no shell interpretation of them),
// output discarded; returns its exit code.
int run_tool(const std::vector<std::string>& argv);
// The same, returning standard output (nothing on a non-zero exit).
std::optional<std::string> tool_output(const std::vector<std::string>& argv);

// ffmpeg -y -v error <args...>; true when it succeeded.
bool ffmpeg(const std::vector<std::string>& args);

struct ProbeInfo {
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::string codec;
    std::string format;
    std::int64_t bit_rate = 0;
};
// The first audio stream as ffprobe reports it.
std::optional<ProbeInfo> probe(const std::filesystem::path& file);

// The file decoded by the ffmpeg program to raw 32-bit floats.
std::optional<std::vector<float>> ffmpeg_f32(const std::filesystem::path& file);

std::vector<unsigned char> read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);

// A sine of `frames` frames at `rate` with `channels` channels, each channel
// at its own frequency, amplitude 0.5.
std::vector<float> sine(std::uint32_t rate, std::uint32_t channels, std::size_t frames);

// `frames` frames of `value` on every channel.
DecodedAudio constant_audio(std::uint32_t rate, std::uint16_t channels, std::size_t frames,
                            float value = 0.0f);

// A WAV file `name` in `dir` holding sine() at `rate`; a failed write fails
// the test.
std::filesystem::path write_sine_wav(const TestDir& dir, const std::string& name,
                                     std::uint32_t rate, std::uint16_t channels,
                                     std::size_t frames);

}  // namespace tulmo::engine::testing

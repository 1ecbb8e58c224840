#pragma once

// Test support: a real Controller over an in-memory (or given) library, with
// the render sides of its two mixers kept by the test, inside a data folder
// of the test's own (the recorders resolve it).

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/mixer.h"

#include "controller/controller.h"
#include "protocol/event_bus.h"
#include "store/testing/library_testing.h"

namespace tulmo::core::testing {

class TestCore {
  public:
    // Fails the test (and leaves `state` empty) when construction fails.
    explicit TestCore(std::optional<Library> library = std::nullopt);

    // Renders `frames` stereo frames of each mixer; the microphone mixer's
    // bus A and the speaker mixer's bus B, as their threads play them.
    struct Block {
        std::vector<float> mic;
        std::vector<float> speaker;
    };
    Block render(std::size_t frames);

    // The Controller's clock becomes `now`, which only `advance` moves; its
    // start is the current reading.
    void use_fake_clock();
    void advance(std::chrono::milliseconds ms) { *now += ms; }
    std::shared_ptr<Instant> now = std::make_shared<Instant>(std::chrono::steady_clock::now());

    DataDirScope dirs;
    std::shared_ptr<MicShared> mic_shared;
    std::shared_ptr<SpeakerShared> speaker_shared;
    std::optional<engine::Mixer> mic_mixer;
    std::optional<engine::Mixer> speaker_mixer;
    ControllerHandle state;
};

// A sound row for tests: a file and the fields the play path reads.
struct TestSound {
    std::int64_t id = 0;
    std::string name;
    std::filesystem::path path;
    std::optional<double> lufs;
    double true_peak = 0.5;
    double volume = 1.0;
    std::optional<std::string> target;  // "both", "mic", "speaker"
    bool looped = false;
    std::optional<std::string> hotkey;  // stored text, as format_hotkey writes it
    std::optional<std::string> remote_id;
};
void add_sound(const Library& library, const TestSound& sound);
// Sound `id` named "ses <id>": a sine of `seconds` at "s<id>.wav" in `folder`.
TestSound add_sine_sound(const Library& library, const std::filesystem::path& folder,
                         std::int64_t id, double seconds, bool looped = false);
// A 16-bit WAV of a sine at `rate` Hz, `channels` channels.
void write_sine_wav(const std::filesystem::path& path, double seconds, double freq = 440.0,
                    float amplitude = 0.5f, std::uint32_t rate = 48000, std::uint16_t channels = 2);
// The largest magnitude of a block, and the first frame reaching `level`.
float peak(const std::vector<float>& samples);
std::optional<std::size_t> first_frame_above(const std::vector<float>& samples, float level);

// Every event text published since `rx` subscribed, parsed ("params" only).
std::vector<base::Json> drain_events(EventReceiver& rx);
// The "type" words of drain_events.
std::vector<std::string> event_types(const std::vector<base::Json>& events);

}  // namespace tulmo::core::testing

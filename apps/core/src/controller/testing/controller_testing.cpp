/*
 * Gives tests a Controller that needs no audio device: the constructor hands it the control
 * handles of two mixers and keeps the mixers, and render() pulls sound from them on demand. The
 * free functions prepare library rows and WAV files, measure rendered samples and collect
 * published events. A test can also swap in a clock it moves by hand.
 */
#include "controller/testing/controller_testing.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/wav.h"

namespace tulmo::core::testing {

TestCore::TestCore(std::optional<Library> library) {
    if (!library) {
        auto memory = open_memory_library();
        if (!memory) {
            // ASSERT macros cannot be used in a constructor. On failure `state` stays unset, which
            // derived classes such as FileCore check before using it.
            ADD_FAILURE() << memory.error().text();
            return;
        }
        library = std::move(*memory);
    }
    auto [mic_handle, mic] = engine::mixer_new();
    auto [speaker_handle, speaker] = engine::mixer_new();
    mic_mixer.emplace(std::move(mic));
    speaker_mixer.emplace(std::move(speaker));
    mic_shared = mic_shared_new();
    speaker_shared = std::make_shared<SpeakerShared>();
    auto controller =
        controller_new(ControllerParts{std::move(*library), std::move(mic_handle),
                                       std::move(speaker_handle), mic_shared, speaker_shared});
    if (!controller) {
        ADD_FAILURE() << controller.error().text();
        return;
    }
    state = share_controller(std::move(*controller));
}

TestCore::Block TestCore::render(std::size_t frames) {
    Block out;
    // Buffers are interleaved stereo, two samples a frame. Each mixer writes a mic and a speaker
    // buffer; the half that does not belong to it lands here and is dropped.
    std::vector<float> unused(frames * 2);
    out.mic.resize(frames * 2);
    out.speaker.resize(frames * 2);
    engine::mixer_render(*mic_mixer, out.mic, unused);
    engine::mixer_render(*speaker_mixer, unused, out.speaker);
    return out;
}

void TestCore::use_fake_clock() {
    ControllerGuard c = lock_controller(state);
    // The lambda copies the pointer, not the time, so a later change to *now moves the
    // Controller's clock. Setting started_at to the same value makes elapsed time begin at zero.
    c->clock = [n = now] { return *n; };
    c->started_at = *now;
}

void add_sound(const Library& library, const TestSound& s) {
    // Writes the row directly, without reading the file. Every row gets the hash 'h', so tests
    // that depend on content hashes need really imported sounds instead.
    auto added =
        execute(library.db(),
                "INSERT INTO sounds (id, path, name, hash, file_size, duration_ms, "
                "source_rate, source_channels, lufs, true_peak, volume, target, looped, "
                "hotkey, remote_id, added_ms) VALUES (?1, ?2, ?3, 'h', 1, 1, 48000, 2, ?4, "
                "?5, ?6, ?7, ?8, ?9, ?10, 1)",
                {s.id, s.path.string(), s.name, s.lufs, s.true_peak, s.volume, s.target,
                 flag(s.looped), s.hotkey, s.remote_id});
    ASSERT_TRUE(added) << added.error().text();
}

TestSound add_sine_sound(const Library& library, const std::filesystem::path& folder,
                         std::int64_t id, double seconds, bool looped) {
    TestSound s;
    s.id = id;
    s.name = "ses " + std::to_string(id);
    s.path = folder / ("s" + std::to_string(id) + ".wav");
    s.looped = looped;
    // The row's loudness fields keep TestSound's defaults; nothing is measured from this file.
    write_sine_wav(s.path, seconds);
    add_sound(library, s);
    return s;
}

void write_sine_wav(const std::filesystem::path& path, double seconds, double freq, float amplitude,
                    std::uint32_t rate, std::uint16_t channels) {
    engine::DecodedAudio audio;
    audio.sample_rate = rate;
    audio.channels = channels;
    // Fractions of a frame are cut off. Half a second at 48000 Hz gives 24000 frames, and in
    // stereo 48000 samples, since each value is repeated for every channel.
    const auto frames = std::size_t(seconds * rate);
    audio.samples.reserve(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = amplitude * float(std::sin(2.0 * M_PI * freq * double(i) / rate));
        for (std::uint16_t ch = 0; ch < channels; ++ch) audio.samples.push_back(v);
    }
    auto written = engine::write_wav_file(audio, path);
    ASSERT_TRUE(written) << written.error().text();
}

float peak(const std::vector<float>& samples) {
    float p = 0.0f;
    for (float v : samples) p = std::max(p, std::fabs(v));
    return p;
}

std::optional<std::size_t> first_frame_above(const std::vector<float>& samples, float level) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Takes interleaved stereo: sample 7 is the second channel of frame 3. A sample equal to
        // `level` counts.
        if (std::fabs(samples[i]) >= level) return i / 2;
    }
    return std::nullopt;
}

std::vector<base::Json> drain_events(EventReceiver& rx) {
    std::vector<base::Json> out;
    for (;;) {
        auto got = rx.try_recv();
        auto* text = std::get_if<EventText>(&got);
        // Anything but an event text ends the loop, so this returns what is queued without waiting
        // for more.
        if (!text) break;
        auto parsed = base::parse_json(**text);
        if (!parsed) {
            ADD_FAILURE() << "not JSON: " << **text;
            continue;
        }
        out.push_back((*parsed)["params"]);
    }
    return out;
}

std::vector<std::string> event_types(const std::vector<base::Json>& events) {
    std::vector<std::string> out;
    // An event without a "type" gives an empty string, which keeps the positions in step with
    // `events`.
    for (const auto& e : events) out.push_back(e.value("type", std::string()));
    return out;
}

}  // namespace tulmo::core::testing

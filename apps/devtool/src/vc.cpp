// tulmo-devtool vc --model <path> [--speaker N] [--pitch S] [--formant F]
//                  [--expressiveness E] <in> <out.wav>
// Converts a sound file (mixed down to mono) with an AI voice model at the
// file's own rate and writes a 16-bit mono WAV file; the output is delayed by
// the stream's latency, which is printed.
//
// tulmo-devtool vc-info <model>
// Prints the model's metadata, its speaker count and the conversion latency
// at 48000 and 44100 Hz.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "engine/decode.h"
#include "engine/wav.h"
#include "platform/whole_file.h"
#include "vc/vc_model.h"
#include "vc/vc_stream.h"

#include "commands.h"

namespace tulmo::devtool {
namespace {

// Accepts a word only if it is a number to its last character; "3.5x" is refused.
bool parse_float(std::string_view s, float& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// A file that cannot be read and bytes that do not form a model come back through the same Result,
// so both commands need a single check.
base::Result<vc::VcModel> read_model(const std::string& path) {
    auto bytes = platform::read_file(path);
    if (!bytes) return base::fail(std::move(bytes).error());
    return vc::build_vc_model(*bytes);
}

}  // namespace

int cmd_vc(Args args) {
    constexpr std::string_view kUsage =
        "vc --model PATH [--speaker N] [--pitch S] [--formant F] [--expressiveness E] in out.wav";
    std::string model_path;
    std::uint64_t speaker = 0;
    float pitch = 0.0f, formant = 0.0f, expressiveness = 1.0f;
    std::vector<std::string_view> files;
    // Options and file names may be mixed in any order. Words without a leading "--" collect in
    // `files`, the input first and the output second.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // An option standing last has no value, fails its own branch and falls through to the "--"
        // branch, which prints the usage.
        const bool has_value = i + 1 < args.size();
        if (a == "--model" && has_value) {
            model_path = std::string(args[++i]);
        } else if (a == "--speaker" && has_value) {
            const auto v = args[++i];
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), speaker);
            if (ec != std::errc() || p != v.data() + v.size()) return usage(kUsage);
        } else if ((a == "--pitch" || a == "--formant" || a == "--expressiveness") && has_value) {
            // The three float options share one branch; the reference picks the variable that the
            // parsed value lands in.
            float& dst = a == "--pitch" ? pitch : a == "--formant" ? formant : expressiveness;
            if (!parse_float(args[++i], dst)) return usage(kUsage);
        } else if (a.starts_with("--")) {
            return usage(kUsage);
        } else {
            files.push_back(a);
        }
    }
    if (model_path.empty() || files.size() != 2) return usage(kUsage);

    auto model = read_model(model_path);
    if (!model) return report(model.error());
    // The speaker is chosen before the sound is decoded, so a number the model rejects ends the
    // run early.
    if (auto s = vc::select_speaker(*model, speaker); !s) return report(s.error());
    // The same ranges the voice chain clamps the controls to.
    model->pitch_shift = std::clamp(pitch, -24.0f, 24.0f);
    // Values outside the range are pulled to its edge rather than refused: a formant of 5 becomes
    // 2.
    model->formant_shift = std::clamp(formant, -2.0f, 2.0f);
    model->expressiveness = std::clamp(expressiveness, 0.5f, 2.0f);

    auto audio = engine::decode_file_native(std::string(files[0]));
    if (!audio) return report(audio.error());
    // The mixdown divides by the channel count and the stream is built for the rate, so neither
    // may be zero from here on.
    if (audio->sample_rate == 0 || audio->channels == 0)
        return report(base::Error("geçersiz ses biçimi"));
    engine::DecodedAudio mono;
    mono.sample_rate = audio->sample_rate;
    mono.channels = 1;
    mono.samples.resize(audio->frames());
    for (std::size_t f = 0; f < mono.samples.size(); ++f) {
        float sum = 0.0f;
        for (std::uint16_t c = 0; c < audio->channels; ++c)
            sum += audio->samples[f * audio->channels + c];
        // The mean rather than the sum, so a mix cannot get louder than its loudest channel: 0.5
        // and -0.1 give 0.2.
        mono.samples[f] = sum / audio->channels;
    }

    // The model is moved into the stream, so the speaker and the three controls must be set before
    // this line.
    vc::VcStream stream = vc::new_vc_stream(std::move(*model), mono.sample_rate);
    // Blocks of 1024 are converted in place, with a shorter last one: 2500 samples go as 1024,
    // 1024 and 452. No silence is added at the end, so the output keeps the input's length and its
    // delay.
    for (std::size_t i = 0; i < mono.samples.size(); i += 1024) {
        const std::size_t n = std::min<std::size_t>(1024, mono.samples.size() - i);
        vc::process_vc_block(stream, std::span<float>(mono.samples).subspan(i, n));
    }
    if (auto w = engine::write_wav_file(mono, std::string(files[1])); !w) return report(w.error());
    std::printf("gecikme: %llu örnek\n",
                static_cast<unsigned long long>(vc::vc_stream_latency(stream)));
    return 0;
}

int cmd_vc_info(Args args) {
    if (args.size() != 1) return usage("vc-info PATH");
    const std::string path(args[0]);
    auto model = read_model(path);
    if (!model) return report(model.error());
    for (const auto& [k, v] : model->metadata) std::printf("%s: %s\n", k.c_str(), v.c_str());
    std::printf("ses sayısı: %llu\n", static_cast<unsigned long long>(model->speaker_count));
    // The latency follows from the rate alone, so no stream has to be built to print it.
    for (std::uint32_t rate : {48000u, 44100u})
        std::printf("gecikme %u Hz: %llu örnek\n", rate,
                    static_cast<unsigned long long>(vc::vc_latency_for_rate(rate)));
    return 0;
}

}  // namespace tulmo::devtool

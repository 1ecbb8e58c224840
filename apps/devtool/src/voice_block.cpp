// tulmo-devtool voice-block <block> <in> [out.wav] [options]
// Runs one real-time voice block over a sound file, in 480-sample blocks at
// the file's own rate (channels mixed to mono), the way the microphone thread
// would. `pitch` prints the tracker's every analysis; the others write the
// result as a 16-bit mono WAV file when an output is given (delayed blocks are
// realigned so the output lines up with the input) and print the pitch and
// level of input and output.

#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/decode.h"
#include "engine/voice/clean_stages.h"
#include "engine/voice/effects.h"
#include "engine/voice/lpc_vocoder.h"
#include "engine/voice/pitch_tracker.h"
#include "engine/voice/presets.h"
#include "engine/voice/psola.h"
#include "engine/voice/reverb.h"
#include "engine/wav.h"

#include "commands.h"

namespace tulmo::devtool {
namespace {

constexpr std::string_view kUsage =
    "voice-block <pitch|psola|vocoder|reverb|effects|clean> <in> [out.wav] [seçenekler]\n"
    "  psola: --pitch --formant --tune --robot --robot-hz --vibrato-cents --vibrato-hz "
    "--target-hz\n"
    "  vocoder: --whisper --vocoder --hz   reverb: --mix --size\n"
    "  effects: --preset KİMLİK   clean: --profile KİMLİK";
// Samples in one block; at 48000 Hz this is 10 ms. The last block of a signal may be shorter.
constexpr std::size_t kBlock = 480;

// Parsed options. `numbers` is keyed by the option name without its dashes, and holds only what
// was given, so each block can choose its own defaults.
struct Options {
    std::map<std::string, float> numbers;
    std::string preset, profile;
};

// "--name value" pairs; the names each block takes are listed in `allowed`.
std::optional<Options> parse_options(Args args, std::span<const std::string_view> allowed) {
    // Goes through the words two at a time. The two named choices are kept as text and every other
    // allowed option must be a number. A failure prints which word was wrong and returns nothing,
    // after which the caller adds the usage.
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // An option without a value and an option the block does not take are refused alike. For
        // `pitch` the allowed list is empty, so any option at all ends here.
        if (i + 1 >= args.size() || std::find(allowed.begin(), allowed.end(), a) == allowed.end()) {
            fmt::print(stderr, "geçersiz seçenek: {}\n", a);
            return std::nullopt;
        }
        const std::string_view v = args[++i];
        if (a == "--preset") {
            o.preset = std::string(v);
            continue;
        }
        if (a == "--profile") {
            o.profile = std::string(v);
            continue;
        }
        float f = 0;
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), f);
        if (ec != std::errc() || p != v.data() + v.size()) {
            fmt::print(stderr, "geçersiz sayı: {} {}\n", a, v);
            return std::nullopt;
        }
        // "--robot-hz" is stored as "robot-hz". Cutting two characters is valid because only names
        // from the allowed lists, which all begin with "--", get this far. A repeated option
        // overwrites the earlier value.
        o.numbers[std::string(a.substr(2))] = f;
    }
    return o;
}

// The name must be spelled as in the option list but without dashes; a misspelt one silently gives
// the fallback.
float number(const Options& o, const std::string& name, float fallback) {
    const auto it = o.numbers.find(name);
    return it == o.numbers.end() ? fallback : it->second;
}

// Averages the interleaved channels of each frame into one sample, so the result has as many
// samples as the file has frames.
std::vector<float> to_mono(const engine::DecodedAudio& audio) {
    std::vector<float> mono(audio.frames(), 0.0f);
    for (std::size_t f = 0; f < mono.size(); ++f) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < audio.channels; ++c)
            sum += audio.samples[f * audio.channels + c];
        mono[f] = sum / float(audio.channels);
    }
    return mono;
}

// Feeds the signal and `delay` samples of silence through `run` block by
// block and drops the first `delay` output samples.
std::vector<float> run_blocks(const std::vector<float>& in, std::size_t delay,
                              const std::function<void(std::span<float>)>& run) {
    // Works on a copy, because `run` overwrites each block with its output while the caller still
    // needs the input for the comparison.
    std::vector<float> x = in;
    // The added silence pushes out the tail that the block still holds back. With 1000 samples and
    // a delay of 200, 1200 are run as 480, 480 and 240, and dropping the first 200 leaves 1000
    // again.
    x.resize(in.size() + delay, 0.0f);
    for (std::size_t at = 0; at < x.size(); at += kBlock)
        run(std::span<float>(x).subspan(at, std::min(kBlock, x.size() - at)));
    return std::vector<float>(x.begin() + std::ptrdiff_t(delay), x.end());
}

// Measurements of one signal. The defaults stand for an empty signal, and -180 dB is also the
// lowest level the calculation can give.
struct Summary {
    double median_hz = 0.0;
    double voiced_share = 0.0;
    double rms_db = -180.0;
};

// The median of every voiced analysis, with a fresh tracker every 250 ms: the
// tracker's octave guard would otherwise hold on to the octave it heard first.
Summary summarise(const std::vector<float>& x, std::uint32_t rate) {
    // A quarter of a second in samples, 12000 at 48000 Hz.
    const std::size_t window = rate / 4;
    std::vector<double> f0;
    std::size_t analyses = 0;
    double energy = 0.0;
    for (std::size_t start = 0; start < x.size(); start += window) {
        engine::PitchTracker t = engine::new_pitch_tracker(rate);
        for (std::size_t i = start; i < std::min(x.size(), start + window); ++i) {
            const std::uint64_t before = t.write_position;
            engine::push_pitch_sample(t, x[i]);
            energy += double(x[i]) * x[i];
            // An analysis has just finished when this sample moved the write position and left the
            // hop counter at 0. The counter alone is not enough, since it can stay at 0 over
            // samples that do not move the position, and the same analysis would be counted again.
            if (t.write_position == before || t.hop_counter != 0) continue;
            ++analyses;
            if (t.voiced) f0.push_back(t.f0());
        }
    }
    Summary s;
    if (!f0.empty()) {
        // Only the middle element needs to be in its sorted place, so a full sort is avoided. With
        // an even count this takes the upper of the two middle values: of four, the third
        // smallest.
        std::nth_element(f0.begin(), f0.begin() + std::ptrdiff_t(f0.size() / 2), f0.end());
        s.median_hz = f0[f0.size() / 2];
    }
    s.voiced_share = analyses ? double(f0.size()) / double(analyses) : 0.0;
    // Mean square to decibels: a constant 0.5 gives 0.25, about -6 dB. The floor of 1e-18 keeps
    // digital silence away from the logarithm of zero and yields -180.
    if (!x.empty()) s.rms_db = 10.0 * std::log10(std::max(energy / double(x.size()), 1e-18));
    return s;
}

// Uses a single tracker for the whole signal, unlike the summary, so the rows show what it reports
// when it runs without a restart.
int print_pitch(const std::vector<float>& x, std::uint32_t rate) {
    engine::PitchTracker t = engine::new_pitch_tracker(rate);
    fmt::print("ms\tf0_hz\tsesli\tgüven\n");
    for (std::size_t i = 0; i < x.size(); ++i) {
        const std::uint64_t before = t.write_position;
        engine::push_pitch_sample(t, x[i]);
        if (t.write_position == before || t.hop_counter != 0) continue;
        // The time is that of the end of the sample that completed the analysis: index 479 at
        // 48000 Hz prints 10.0 ms. Unvoiced rows show 0 for the frequency.
        fmt::print("{:.1f}\t{:.2f}\t{}\t{:.3f}\n", 1000.0 * double(i + 1) / rate,
                   t.voiced ? t.f0() : 0.0f, t.voiced ? 1 : 0, t.confidence);
    }
    return 0;
}

}  // namespace

// Checks the block name and its options before decoding, so a typing mistake costs no work. Then
// the mono signal goes through the chosen block, both signals are measured, and the output is
// written last.
int cmd_voice_block(Args args) {
    if (args.size() < 2) return usage(kUsage);
    const std::string_view block = args[0];
    const std::filesystem::path in_path(args[1]);
    std::optional<std::filesystem::path> out_path;
    std::size_t first_option = 2;
    // The third word is the output file unless it begins with "--"; in that case there is no
    // output and the options start there.
    if (args.size() > 2 && !args[2].starts_with("--")) {
        out_path = std::filesystem::path(args[2]);
        first_option = 3;
    }
    static constexpr std::string_view kPsola[] = {"--pitch",      "--formant",  "--tune",
                                                  "--robot",      "--robot-hz", "--vibrato-cents",
                                                  "--vibrato-hz", "--target-hz"};
    static constexpr std::string_view kVocoder[] = {"--whisper", "--vocoder", "--hz"};
    static constexpr std::string_view kReverb[] = {"--mix", "--size"};
    static constexpr std::string_view kEffects[] = {"--preset"};
    static constexpr std::string_view kClean[] = {"--profile"};
    // Stays empty for `pitch`, which takes no options. Any name outside the six ends with the
    // usage, and the final else further down relies on that.
    std::span<const std::string_view> allowed;
    if (block == "psola")
        allowed = kPsola;
    else if (block == "vocoder")
        allowed = kVocoder;
    else if (block == "reverb")
        allowed = kReverb;
    else if (block == "effects")
        allowed = kEffects;
    else if (block == "clean")
        allowed = kClean;
    else if (block != "pitch")
        return usage(kUsage);
    const auto options = parse_options(args.subspan(first_option), allowed);
    if (!options) return usage(kUsage);

    auto audio = engine::decode_audio_file(in_path);
    if (!audio) return report(audio.error());
    const std::uint32_t rate = audio->sample_rate;
    const std::vector<float> x = to_mono(*audio);
    if (block == "pitch") return print_pitch(x, rate);

    std::vector<float> y;
    const Options& o = *options;
    if (block == "psola") {
        engine::VoiceParams p;
        p.pitch = number(o, "pitch", 0);
        p.formant = number(o, "formant", 0);
        p.tune = number(o, "tune", 0);
        p.robot = number(o, "robot", 0);
        // The parameter's own default is the fallback here, so leaving the option out keeps the
        // value VoiceParams starts with.
        p.robot_hz = number(o, "robot-hz", p.robot_hz);
        p.vibrato_cents = number(o, "vibrato-cents", 0);
        p.vibrato_hz = number(o, "vibrato-hz", p.vibrato_hz);
        p.pitch_target_hz = number(o, "target-hz", 0);
        engine::PsolaShifter s = engine::new_psola_shifter(rate);
        engine::set_psola_params(s, engine::sanitize_voice_params(p));
        // The shifter reads from one span and writes to another, while run_blocks passes a single
        // span for both. Each block is therefore copied here first; the buffer holds a full block
        // and only its first b.size() samples are used for a short one.
        std::vector<float> in(kBlock);
        y = run_blocks(x, engine::latency(s), [&](std::span<float> b) {
            std::copy(b.begin(), b.end(), in.begin());
            engine::process_psola(s, std::span<const float>(in).first(b.size()), b);
        });
    } else if (block == "vocoder") {
        engine::LpcVocoder v = engine::new_lpc_vocoder(rate);
        engine::VoiceParams p;
        p.whisper = number(o, "whisper", 0);
        p.vocoder = number(o, "vocoder", 0);
        p.vocoder_hz = number(o, "hz", p.vocoder_hz);
        // Must come before the three fields are read below, so that the vocoder gets the corrected
        // values and not the typed ones.
        p = engine::sanitize_voice_params(p);
        engine::set_lpc_vocoder_params(v, p.whisper, p.vocoder, p.vocoder_hz);
        y = run_blocks(x, v.latency(),
                       [&](std::span<float> b) { engine::process_lpc_vocoder(v, b); });
    } else if (block == "reverb") {
        engine::Reverb r = engine::new_reverb(float(rate));
        // Both controls are held within 0 to 1; without options the mix is 0.4 and the size 0.5.
        engine::set_reverb_params(r, std::clamp(number(o, "mix", 0.4f), 0.0f, 1.0f),
                                  std::clamp(number(o, "size", 0.5f), 0.0f, 1.0f));
        // No delay is passed, so nothing is padded or dropped and the reverb tail is cut where the
        // input ends.
        y = run_blocks(x, 0, [&](std::span<float> b) {
            for (float& v : b) v = engine::process_reverb_sample(r, v);
        });
    } else if (block == "effects") {
        const auto presets = engine::builtin_voice_presets();
        const auto it = std::find_if(presets.begin(), presets.end(),
                                     [&](const auto& p) { return p.id == o.preset; });
        // An unknown id is an error of its own, found only after decoding, since the option parser
        // accepts any text here.
        if (it == presets.end()) {
            fmt::print(stderr, "Hata: bilinmeyen ön ayar: {}\n", o.preset);
            return 1;
        }
        engine::EffectStages fx = engine::new_effect_stages(float(rate));
        engine::apply_effect_params(fx, engine::sanitize_voice_params(it->params), true);
        y = run_blocks(x, 0, [&](std::span<float> b) { engine::process_effect_block(fx, b, {}); });
    } else {
        // Only `clean` can reach this branch: the other names were handled above or refused before
        // decoding.
        const auto profiles = engine::builtin_clean_profiles();
        const auto it = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const auto& p) { return p.id == o.profile; });
        if (it == profiles.end()) {
            fmt::print(stderr, "Hata: bilinmeyen temizlik profili: {}\n", o.profile);
            return 1;
        }
        engine::CleanStages cs = engine::new_clean_stages(float(rate));
        engine::apply_clean_params(cs, engine::clamp_clean_params(it->params));
        y = run_blocks(x, 0, [&](std::span<float> b) { engine::process_clean_block(cs, b); });
    }

    // Both signals have the same length at this point, because run_blocks removed the delay, so
    // the two lines can be compared directly.
    const Summary a = summarise(x, rate), b = summarise(y, rate);
    fmt::print("giriş:\tf0 {:.1f} Hz\tsesli %{:.0f}\tseviye {:.1f} dB\n", a.median_hz,
               100 * a.voiced_share, a.rms_db);
    fmt::print("çıkış:\tf0 {:.1f} Hz\tsesli %{:.0f}\tseviye {:.1f} dB\n", b.median_hz,
               100 * b.voiced_share, b.rms_db);
    if (out_path) {
        // Moves the samples out of `y`, so the measurement above has to come first.
        engine::DecodedAudio out{std::move(y), rate, 1};
        if (auto w = engine::write_wav_file(out, *out_path); !w) return report(w.error());
    }
    return 0;
}

}  // namespace tulmo::devtool

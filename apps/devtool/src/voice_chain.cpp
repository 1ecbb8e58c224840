// tulmo-devtool voice-chain --rate R [--preset ID | --params JSON]
//     [--clean-profile ID | --clean JSON] [--ai MODEL --speaker N] in.wav out.wav
// Runs the real voice chain offline over a sound file (mixed to mono and
// resampled to R) in 480-sample blocks per 10 ms at 48000 Hz (R/100 samples
// otherwise), the way the microphone thread would, writes the output as a
// 16-bit mono WAV file and prints the meter once per second of audio.
// Without --preset or --params no effect is selected; without --clean-profile
// or --clean the clean-up is neutral.

#include "engine/voice/voice_chain.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "engine/convert.h"
#include "engine/decode.h"
#include "engine/voice/presets.h"
#include "engine/wav.h"
#include "platform/whole_file.h"
#include "vc/vc_model.h"
#include "vc/vc_stream.h"

#include "commands.h"

namespace tulmo::devtool {
namespace {

constexpr std::string_view kUsage =
    "voice-chain --rate R [--preset KİMLİK | --params JSON] [--clean-profile KİMLİK | --clean "
    "JSON] [--ai MODEL --speaker N] in.wav out.wav";

// Ties a JSON key to the float member it fills, so that one table lookup in parse_voice serves
// every plain number. {"pitch": 3} finds the "pitch" row and writes 3.0f through its member
// pointer.
struct FloatField {
    const char* key;
    float engine::VoiceParams::*member;
};
// A key that has no row here is refused as unknown, so a new float parameter can be set from
// --params only once it is listed. The "eq" list is not a single float and has its own branch in
// parse_voice.
constexpr FloatField kVoiceFields[] = {
    {"pitch", &engine::VoiceParams::pitch},
    {"formant", &engine::VoiceParams::formant},
    {"tune", &engine::VoiceParams::tune},
    {"robot", &engine::VoiceParams::robot},
    {"robot_hz", &engine::VoiceParams::robot_hz},
    {"vibrato_cents", &engine::VoiceParams::vibrato_cents},
    {"vibrato_hz", &engine::VoiceParams::vibrato_hz},
    {"pitch_target_hz", &engine::VoiceParams::pitch_target_hz},
    {"whisper", &engine::VoiceParams::whisper},
    {"breath", &engine::VoiceParams::breath},
    {"vocoder", &engine::VoiceParams::vocoder},
    {"vocoder_hz", &engine::VoiceParams::vocoder_hz},
    {"ring_mix", &engine::VoiceParams::ring_mix},
    {"ring_hz", &engine::VoiceParams::ring_hz},
    {"drive", &engine::VoiceParams::drive},
    {"bass_boost_db", &engine::VoiceParams::bass_boost_db},
    {"crackle", &engine::VoiceParams::crackle},
    {"crush_bits", &engine::VoiceParams::crush_bits},
    {"crush_rate", &engine::VoiceParams::crush_rate},
    {"band_low_hz", &engine::VoiceParams::band_low_hz},
    {"band_high_hz", &engine::VoiceParams::band_high_hz},
    {"radio_noise", &engine::VoiceParams::radio_noise},
    {"comp", &engine::VoiceParams::comp},
    {"chorus", &engine::VoiceParams::chorus},
    {"flanger", &engine::VoiceParams::flanger},
    {"tremolo", &engine::VoiceParams::tremolo},
    {"tremolo_hz", &engine::VoiceParams::tremolo_hz},
    {"echo_mix", &engine::VoiceParams::echo_mix},
    {"echo_ms", &engine::VoiceParams::echo_ms},
    {"echo_feedback", &engine::VoiceParams::echo_feedback},
    {"reverb_mix", &engine::VoiceParams::reverb_mix},
    {"reverb_size", &engine::VoiceParams::reverb_size},
    {"dry", &engine::VoiceParams::dry},
    {"output_db", &engine::VoiceParams::output_db},
};

struct CleanField {
    const char* key;
    float engine::CleanParams::*member;
};
// Holds the plain float fields only; "eq", "engine" and "voice_gate" have other types and are
// handled by branches of parse_clean before this table is searched.
constexpr CleanField kCleanFields[] = {
    {"denoise", &engine::CleanParams::denoise},
    {"voice_gate_sensitivity", &engine::CleanParams::voice_gate_sensitivity},
    {"gate_db", &engine::CleanParams::gate_db},
    {"low_cut_hz", &engine::CleanParams::low_cut_hz},
    {"body", &engine::CleanParams::body},
    {"clarity", &engine::CleanParams::clarity},
    {"leveler", &engine::CleanParams::leveler},
    {"preserve", &engine::CleanParams::preserve},
    {"warmth", &engine::CleanParams::warmth},
    {"deesser", &engine::CleanParams::deesser},
    {"gate_depth", &engine::CleanParams::gate_depth},
};

// Checks the whole list before writing the first gain, so a refused list leaves eq as it was. The
// length has to equal eq.size(), because the loop below indexes v with the positions of eq.
base::Status read_eq(const base::Json& v, engine::EqGains& eq) {
    if (!v.is_array() || v.size() != eq.size() ||
        !std::all_of(v.begin(), v.end(), [](auto& g) { return g.is_number(); }))
        return base::fail("eq beş sayılık bir liste olmalı");
    for (std::size_t i = 0; i < eq.size(); ++i) eq[i] = v[i].get<float>();
    return {};
}

// Keeps the wording in one place for both parsers. They return other Result types, so they take
// the error out of this Status and wrap it again.
base::Status unknown_key(const std::string& key) { return base::fail("bilinmeyen alan: {}", key); }

// Starts from default-constructed parameters and overwrites only the keys present, so "{}" gives
// the defaults. The first unknown key or wrongly typed value ends the parse with an error, and no
// half-filled result gets out. Only names and types are checked here, not ranges.
base::Result<engine::VoiceParams> parse_voice(std::string_view text) {
    auto j = base::parse_json(text);
    if (!j) return base::fail(j.error());
    if (!j->is_object()) return base::fail("--params bir JSON nesnesi olmalı");
    engine::VoiceParams p;
    for (const auto& [key, v] : j->items()) {
        if (key == "eq") {
            if (auto s = read_eq(v, p.eq); !s) return base::fail(s.error());
            continue;
        }
        const auto* f = std::find_if(std::begin(kVoiceFields), std::end(kVoiceFields),
                                     [&](const FloatField& f) { return key == f.key; });
        if (f == std::end(kVoiceFields)) return base::fail(unknown_key(key).error());
        if (!v.is_number()) return base::fail("{} bir sayı olmalı", key);
        p.*(f->member) = v.get<float>();
    }
    return p;
}

// Works like parse_voice, with extra branches for the fields that are not floats. Absent keys keep
// their default values.
base::Result<engine::CleanParams> parse_clean(std::string_view text) {
    auto j = base::parse_json(text);
    if (!j) return base::fail(j.error());
    if (!j->is_object()) return base::fail("--clean bir JSON nesnesi olmalı");
    engine::CleanParams p;
    for (const auto& [key, v] : j->items()) {
        if (key == "eq") {
            if (auto s = read_eq(v, p.eq); !s) return base::fail(s.error());
        } else if (key == "engine") {
            // The engine is chosen by name; anything but these two strings is refused instead of
            // falling back to a default.
            if (v == "ai")
                p.engine = engine::CleanEngine::Ai;
            else if (v == "light")
                p.engine = engine::CleanEngine::Light;
            else
                return std::unexpected(base::Error("engine \"ai\" ya da \"light\" olmalı"));
        } else if (key == "voice_gate") {
            // Requires a real JSON boolean: 0 and 1 are refused.
            if (!v.is_boolean()) return base::fail("voice_gate true ya da false olmalı");
            p.voice_gate = v.get<bool>();
        } else {
            const auto* f = std::find_if(std::begin(kCleanFields), std::end(kCleanFields),
                                         [&](const CleanField& f) { return key == f.key; });
            if (f == std::end(kCleanFields)) return base::fail(unknown_key(key).error());
            if (!v.is_number()) return base::fail("{} bir sayı olmalı", key);
            p.*(f->member) = v.get<float>();
        }
    }
    return p;
}

// Returns a copy of the preset's parameters, or nullopt for an unknown id, which the caller
// reports together with the id.
std::optional<engine::VoiceParams> preset_params(std::string_view id) {
    for (const auto& p : engine::builtin_voice_presets())
        if (p.id == id) return p.params;
    return std::nullopt;
}

std::optional<engine::CleanParams> profile_params(std::string_view id) {
    for (const auto& p : engine::builtin_clean_profiles())
        if (p.id == id) return p.params;
    return std::nullopt;
}

// Succeeds only if the whole text is a number that fits T. "48000" passes; "48k" stops at the k,
// so p is not at the end; an empty text, a sign or an overflow fails too. After "48k" out already
// holds 48, so callers must not use it once this has returned false.
template <class T>
bool parse_uint(std::string_view v, T& out) {
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc() && p == v.data() + v.size();
}

// Each step needs the one before it, and the first error is passed on. The speaker has to be
// selected before the model is moved into the stream, because the local model must not be used
// after that.
base::Result<engine::VcStreamPtr> load_stream(const std::string& path, std::uint64_t speaker,
                                              std::uint32_t rate) {
    auto bytes = platform::read_file(path);
    if (!bytes) return base::fail(bytes.error());
    auto model = vc::build_vc_model(*bytes);
    if (!model) return base::fail(model.error());
    if (auto s = vc::select_speaker(*model, speaker); !s) return base::fail(s.error());
    return std::make_unique<vc::VcStream>(vc::new_vc_stream(std::move(*model), rate));
}

void print_meter(double secs, const engine::VoiceMeter& m) {
    fmt::print(
        "{:.0f} s: giriş {:.1f} dB, çıkış {:.1f} dB, perde {:.1f} Hz, kapı {}, sıkıştırma {:.1f} "
        "dB, konuşma {:.2f}, gecikme {:.4g} ms, kendi perde {:.1f} Hz, ai {} ({} kaçan, {} aşırı "
        "yük)\n",
        secs, m.in_db, m.out_db, m.pitch_hz, m.gate_open ? "açık" : "kapalı", m.comp_db, m.speech,
        m.latency_ms, m.own_hz, m.ai_active ? "açık" : "kapalı", m.ai_misses, m.ai_overloads);
}

}  // namespace

// Reads all options before opening any file, so a bad command line costs no decoding. --preset and
// --params set the same variable, as do --clean-profile and --clean: the later one replaces the
// earlier one whole, nothing is merged.
int cmd_voice_chain(Args args) {
    std::uint32_t rate = 0;
    std::optional<engine::VoiceParams> voice;
    engine::CleanParams clean;
    std::optional<std::string> ai_model;
    std::uint64_t speaker = 0;
    std::vector<std::string_view> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // File names may stand between options. One that itself begins with "--" has to be written
        // with a path, such as ./--x.wav.
        if (!a.starts_with("--")) {
            files.push_back(a);
            continue;
        }
        // Each option takes exactly one value, and the value is consumed here whatever it looks
        // like, even if it starts with "--".
        if (i + 1 >= args.size()) return usage(kUsage);
        const std::string_view v = args[++i];
        if (a == "--rate") {
            // Rates from 0 to 20 are refused, which also keeps 0 free to mean "not given" in the
            // check after the loop.
            if (!parse_uint(v, rate) || rate < 21) return usage(kUsage);
        } else if (a == "--preset") {
            voice = preset_params(v);
            if (!voice) return report(base::Error(fmt::format("bilinmeyen ses: {}", v)));
        } else if (a == "--params") {
            auto p = parse_voice(v);
            if (!p) return report(p.error());
            voice = *p;
        } else if (a == "--clean-profile") {
            auto p = profile_params(v);
            if (!p) return report(base::Error(fmt::format("bilinmeyen temizlik profili: {}", v)));
            clean = *p;
        } else if (a == "--clean") {
            auto p = parse_clean(v);
            if (!p) return report(p.error());
            clean = *p;
        } else if (a == "--ai") {
            // Only the path is kept for now: the stream needs the rate and the speaker, and those
            // options may come later on the command line.
            ai_model = std::string(v);
        } else if (a == "--speaker") {
            if (!parse_uint(v, speaker)) return usage(kUsage);
        } else {
            return usage(kUsage);
        }
    }
    if (rate == 0 || files.size() != 2) return usage(kUsage);

    auto audio = engine::decode_audio_file(std::filesystem::path(files[0]));
    if (!audio) return report(audio.error());
    // Mixing down first leaves only one channel to resample.
    engine::DecodedAudio mono = engine::convert_channels(*audio, 1);
    if (mono.sample_rate != rate) {
        auto r = engine::resample_audio(mono, rate);
        if (!r) return report(r.error());
        mono = std::move(*r);
    }

    auto chain = engine::build_voice_chain(rate);
    engine::configure_voice_chain(*chain, clean, voice);
    if (ai_model) {
        auto stream = load_stream(*ai_model, speaker, rate);
        if (!stream) return report(stream.error());
        engine::attach_vc_stream(*chain, std::move(*stream));
    }

    // A reference, not a copy: the chain changes these samples in place and write_wav_file later
    // writes the same buffer, so the output has as many samples as the chain was given.
    std::vector<float>& x = mono.samples;
    // 44100 gives blocks of 441. Below 100 the division yields 0, and without the lower bound of 1
    // the loop would never advance.
    const std::size_t block = std::max<std::size_t>(1, rate / 100);
    std::size_t next_print = rate;
    for (std::size_t at = 0; at < x.size(); at += block) {
        // The last block may be shorter: 1000 samples at 48000 Hz run as 480, 480 and 40.
        const std::size_t n = std::min(block, x.size() - at);
        engine::run_voice_chain(*chain, std::span<float>(x).subspan(at, n));
        // Prints after the block that reaches the full second. At 22050 Hz a block is 220 samples,
        // so 100 blocks end at 22000 and the 101st, ending at 22220, prints second 1. A block is
        // never longer than a second, so one line per block is enough.
        if (at + n >= next_print) {
            print_meter(double(next_print) / rate, chain->meter);
            next_print += rate;
        }
    }
    // Closes with the full length, also for a sound shorter than a second. The time is printed
    // without decimals, so 3.2 s shows as 3.
    print_meter(double(x.size()) / rate, chain->meter);
    if (auto w = engine::write_wav_file(mono, std::filesystem::path(files[1])); !w)
        return report(w.error());
    return 0;
}

}  // namespace tulmo::devtool

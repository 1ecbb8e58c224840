// tulmo-devtool effects <input> <output.wav> [<field>=<value> …] [--select <start>:<end>]
// Decodes the input, renders the effects (fields of the effects record, for
// example speed=2 semitones=-3 reverse=1) over the selection in milliseconds
// (the whole sound without one) and writes the result as a 16-bit WAV file.

#include "engine/effects.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "engine/decode.h"
#include "engine/edit.h"
#include "engine/wav.h"

#include "commands.h"

namespace tulmo::devtool {

namespace {

// Succeeds when the number fills the whole text: "2" passes, while "2x" fails because reading
// stops at the x. from_chars ignores the locale and takes no leading space or plus sign. After a
// failure `out` may already hold the part that was read, so callers must go by the result.
template <class T>
bool parse_number(std::string_view s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Sets one field of the record from "name=value"; false for an unknown name
// or a value that is not a number.
bool set_field(engine::Effects& e, std::string_view name, std::string_view value) {
    // Pairs a field's name with a pointer to the member, so that one loop can parse into whichever
    // float was named.
    struct Field {
        std::string_view name;
        float engine::Effects::*member;
    };
    static constexpr Field kFloats[] = {
        {"semitones", &engine::Effects::semitones}, {"speed", &engine::Effects::speed},
        {"reverb", &engine::Effects::reverb},       {"bass", &engine::Effects::bass},
        {"treble", &engine::Effects::treble},       {"gain", &engine::Effects::gain},
        {"radio", &engine::Effects::radio},         {"tremolo", &engine::Effects::tremolo},
        {"chorus", &engine::Effects::chorus},       {"drive", &engine::Effects::drive},
        {"swirl", &engine::Effects::swirl},         {"muffle", &engine::Effects::muffle},
    };
    for (const Field& f : kFloats)
        if (name == f.name) return parse_number(value, e.*f.member);
    if (name == "fade_in_ms") return parse_number(value, e.fade_in_ms);
    if (name == "fade_out_ms") return parse_number(value, e.fade_out_ms);
    if (name == "reverse") {
        // from_chars has no bool overload, so the flag is read as an integer and values other than
        // 0 and 1 are refused.
        int v = 0;
        if (!parse_number(value, v) || (v != 0 && v != 1)) return false;
        e.reverse = v == 1;
        return true;
    }
    return false;
}

// "500:1500" gives 500 and 1500. Both ends are required: ":1500" fails on its empty first number,
// and a second colon fails as part of the second.
std::optional<engine::TimeRange> parse_range(std::string_view s) {
    const auto colon = s.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    double a = 0, b = 0;
    if (!parse_number(s.substr(0, colon), a) || !parse_number(s.substr(colon + 1), b))
        return std::nullopt;
    return engine::TimeRange{a, b};
}

}  // namespace

int cmd_effects(Args args) {
    constexpr std::string_view kUsage =
        "effects <in> <out.wav> [field=value ...] [--select start:end]";
    if (args.size() < 2) return usage(kUsage);
    engine::Effects effects;
    std::optional<engine::TimeRange> selection;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // A --select with nothing after it falls through to the field branch, where it has no '='
        // and is refused as an invalid effect.
        if (a == "--select" && i + 1 < args.size()) {
            selection = parse_range(args[++i]);
            if (!selection) return usage(kUsage);
            continue;
        }
        const auto eq = a.find('=');
        if (eq == std::string_view::npos ||
            !set_field(effects, a.substr(0, eq), a.substr(eq + 1))) {
            fmt::print(stderr, "geçersiz efekt: {}\n", a);
            return 2;
        }
    }

    // Decoding waits until the arguments have all been parsed, so a mistyped field costs no
    // decoding and leaves the output file untouched.
    auto audio = engine::decode_audio_file(std::filesystem::path(args[0]));
    if (!audio) return report(audio.error());
    auto out = engine::apply_effects_to_selection(*audio, selection, effects);
    if (!out) return report(out.error());
    if (auto w = engine::write_wav_file(*out, std::filesystem::path(args[1])); !w)
        return report(w.error());
    fmt::print(stderr, "{} kare, {} kanal → {} kare, {} kanal ({} Hz)\n", audio->frames(),
               audio->channels, out->frames(), out->channels, out->sample_rate);
    return 0;
}

}  // namespace tulmo::devtool

// tulmo-devtool trim <input> <output.wav> <start>:<end> … [--fade <ms>]
// Decodes the input, keeps the given millisecond ranges one after another
// (each faded in and out, 5 ms unless --fade says otherwise) and writes the
// result as a 16-bit WAV file.

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "engine/decode.h"
#include "engine/edit.h"
#include "engine/wav.h"

#include "commands.h"

namespace tulmo::devtool {

namespace {

bool parse_double(std::string_view s, double& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

int cmd_trim(Args args) {
    constexpr std::string_view kUsage = "trim <in> <out.wav> start:end ... [--fade ms]";
    if (args.size() < 2) return usage(kUsage);
    std::vector<engine::TimeRange> keep;
    double fade = engine::kTrimFadeMs;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--fade" && i + 1 < args.size()) {
            if (!parse_double(args[++i], fade)) return usage(kUsage);
            continue;
        }
        const auto colon = a.find(':');
        double s = 0, e = 0;
        if (colon == std::string_view::npos || !parse_double(a.substr(0, colon), s) ||
            !parse_double(a.substr(colon + 1), e))
            return usage(kUsage);
        keep.push_back({s, e});
    }

    auto audio = engine::decode_audio_file(std::filesystem::path(args[0]));
    if (!audio) return report(audio.error());
    auto out = engine::trim_keep_ranges(*audio, keep, fade);
    if (!out) return report(out.error());
    if (auto w = engine::write_wav_file(*out, std::filesystem::path(args[1])); !w)
        return report(w.error());
    fmt::print(stderr, "{} kare → {} kare ({} Hz, {} kanal)\n", audio->frames(), out->frames(),
               out->sample_rate, out->channels);
    return 0;
}

}  // namespace tulmo::devtool

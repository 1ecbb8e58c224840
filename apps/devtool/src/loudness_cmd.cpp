/*
 * Measures the loudness of one sound file and prints it as a JSON line, using a decoder that the
 * caller passes in. The decoded audio goes to the measurement, and its result is turned into text
 * in a separate step. A failure in either stage returns before anything reaches standard output.
 */
#include "loudness_cmd.h"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

namespace tulmo::devtool {

std::string loudness_json(const engine::LoudnessResult& r) {
    // JSON has no infinity: silence's −∞ loudness is null, as the library
    // stores it.
    auto num = [](double v) { return std::isfinite(v) ? fmt::format("{}", v) : "null"; };
    // Doubled braces are fmt's escape for literal ones.
    return fmt::format("{{\"lufs\":{},\"true_peak\":{}}}", num(r.lufs), num(r.true_peak));
}

int run_loudness(std::span<const std::string_view> args, const Decoder& decode) {
    if (args.size() != 1) {
        std::fputs("kullanım: tulmo-devtool loudness <dosya>\n", stderr);
        return 2;
    }
    auto audio = decode(std::filesystem::path(args[0]));
    if (!audio) {
        fmt::print(stderr, "Hata: {}\n", audio.error().text());
        return 1;
    }
    auto r = engine::measure_loudness(*audio);
    if (!r) {
        fmt::print(stderr, "Hata: {}\n", r.error().text());
        return 1;
    }
    fmt::print("{}\n", loudness_json(*r));
    return 0;
}

}  // namespace tulmo::devtool

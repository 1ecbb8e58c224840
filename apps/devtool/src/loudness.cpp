// tulmo-devtool loudness <file>: decodes the file the way the core does and
// prints its integrated loudness and true peak as one JSON object,
// {"lufs":…,"true_peak":…}. JSON has no infinity: the −∞ loudness of silence
// is written as null, as the library stores it.

#include "engine/loudness.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "engine/decode.h"

#include "commands.h"

namespace tulmo::devtool {

int cmd_loudness(Args args) {
    if (args.size() != 1 || args[0].starts_with("--")) return usage("loudness <file>");
    auto audio = engine::decode_audio_file(std::string(args[0]));
    if (!audio) return report(audio.error());
    auto r = engine::measure_loudness(*audio);
    if (!r) return report(r.error());
    auto num = [](double v) { return std::isfinite(v) ? fmt::format("{}", v) : "null"; };
    fmt::print("{{\"lufs\":{},\"true_peak\":{}}}\n", num(r->lufs), num(r->true_peak));
    return 0;
}

}  // namespace tulmo::devtool

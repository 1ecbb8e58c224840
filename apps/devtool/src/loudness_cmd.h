#pragma once

// tulmo-devtool loudness <file>: decodes the file and prints its integrated
// loudness and true peak as one JSON object, {"lufs":…,"true_peak":…}; a
// loudness of −∞ (silence) is written as null.

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "engine/audio.h"
#include "engine/loudness.h"

namespace tulmo::devtool {

using Decoder = std::function<base::Result<engine::DecodedAudio>(const std::filesystem::path&)>;

// The printed line for one measurement.
std::string loudness_json(const engine::LoudnessResult& r);

// `args` are the words after "loudness"; `decode` turns the file into audio.
// Returns the exit code: 0 done, 1 failed, 2 wrong arguments.
int run_loudness(std::span<const std::string_view> args, const Decoder& decode);

}  // namespace tulmo::devtool

#pragma once

// tulmo-devtool resample <in.f32le> <channels> <from> <to> <out>: converts raw
// interleaved 32-bit little-endian floats from one rate to another with the
// engine's resampler and writes the same raw form.

#include <span>
#include <string_view>

namespace tulmo::devtool {

// `args` are the words after "resample". Returns the exit code: 0 done,
// 1 failed, 2 wrong arguments; messages go to standard error.
int run_resample(std::span<const std::string_view> args);

}  // namespace tulmo::devtool

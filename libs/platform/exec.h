#pragma once

// Running another program in place of this one: the same process (its id,
// its parent's wait and the CPU time counted for it), a new program image.
// Kept apart from process creation so that a program that only hands over
// links nothing else of the platform layer.

#include <span>
#include <string_view>

#include "base/error.h"

namespace tulmo::platform {

// Runs the program `name` of the running executable's folder in place of
// this process, its path as argv[0] and `args` after it, with our
// environment. Returns only when it could not be started: "{} başlatılamadı"
// (the path) over the system error.
base::Error replace_with_sibling(std::string_view name, std::span<char* const> args);

}  // namespace tulmo::platform

#pragma once

// tulmo-core's own arguments. It takes none to run: --help (-h) and --version
// (-V) answer on standard output and end the process; any other argument is
// refused in one line on standard error with exit code 2, before anything of
// start-up runs. The decoder child's "--mf-decode" and the graphics probe
// child's "--gpu-probe" are looked at before this.

#include <optional>

namespace tulmo::core {

// The exit code when the command line ends the process, or nothing when the
// core should start.
std::optional<int> handle_command_line(int argc, char** argv);

}  // namespace tulmo::core

// The main of one command's program, tulmo-devtool-<command>: built once per
// command (apps/devtool/CMakeLists.txt) with TULMO_DEVTOOL_COMMAND naming its
// function, so that the program links that command and what it needs alone.
// tulmo-devtool starts it with the arguments after the command's name.

#include <string_view>
#include <vector>

#include "commands.h"
#ifdef TULMO_DEVTOOL_DECODER_CHILD
#include "engine/mf_child.h"
#endif
#ifdef TULMO_DEVTOOL_GPU_PROBE_CHILD
#include "translator/hardware.h"
#endif

int main(int argc, char** argv) {
#ifdef TULMO_DEVTOOL_DECODER_CHILD
    // The decoder fallback starts this very program as its sandboxed child.
    if (auto code = tulmo::engine::run_mf_decoder_child(argc, argv)) return *code;
#endif
#ifdef TULMO_DEVTOOL_GPU_PROBE_CHILD
    // The hardware probe starts this program as its graphics probe child.
    if (auto code = tulmo::core::run_gpu_probe_child(argc, argv)) return *code;
#endif
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return tulmo::devtool::TULMO_DEVTOOL_COMMAND(args);
}

#include <cstdlib>

#include "engine/mf_child.h"

#include "shell/command_line.h"
#include "shell/core_main.h"
#include "translator/hardware.h"

int main(int argc, char** argv) {
    // The sandboxed decoder child: before anything of start-up (no log, no
    // data folder, no pipe).
    if (auto code = tulmo::engine::run_mf_decoder_child(argc, argv)) std::_Exit(*code);
    // The graphics probe child: the Vulkan drivers load here, never in the core.
    if (auto code = tulmo::core::run_gpu_probe_child(argc, argv)) std::_Exit(*code);
    if (auto code = tulmo::core::handle_command_line(argc, argv)) std::_Exit(*code);
    tulmo::core::core_main();
}

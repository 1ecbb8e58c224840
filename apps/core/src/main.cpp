#include <cstdlib>

#include "engine/mf_child.h"
#include "platform/allocator.h"

#include "shell/command_line.h"
#include "shell/core_main.h"
#include "translator/hardware.h"

// The blocking pool's request threads come and go with the load; a few
// shared arenas keep the resident size flat over a long run, where one arena
// per thread ever made kept growing it. Real-time threads never allocate, so
// none of them waits on an arena's lock.
constexpr int kAllocatorArenas = 4;

int main(int argc, char** argv) {
    tulmo::platform::limit_allocator_arenas(kAllocatorArenas);
    // The sandboxed decoder child: before anything of start-up (no log, no
    // data folder, no pipe).
    if (auto code = tulmo::engine::run_mf_decoder_child(argc, argv)) std::_Exit(*code);
    // The graphics probe child: the Vulkan drivers load here, never in the core.
    if (auto code = tulmo::core::run_gpu_probe_child(argc, argv)) std::_Exit(*code);
    if (auto code = tulmo::core::handle_command_line(argc, argv)) std::_Exit(*code);
    tulmo::core::core_main();
}

#pragma once

// What start-up builds and the main thread holds for the rest of the run.
// Each start-up step that builds a long-lived object adds its member here.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/quit_flag.h"
#include "platform/main_loop.h"

#include "shell/controller_slot.h"
#include "shell/worker_threads.h"
#include "store/db.h"

namespace tulmo::core {

struct CoreRun {
    std::filesystem::path data_dir;            // step 1
    std::string banner;                        // step 4, again the first line of a rotated log
    std::string pipe_name;                     // step 6, handed to "tulmo-ipc"
    std::optional<Library> library;            // step 9, moved into the Controller
    ControllerHandle controller;               // step 14, the shared Controller
    base::QuitFlag quit;                       // step 15
    JoinList join_list;                        // step 19, joined at shutdown
    std::unique_ptr<platform::MainLoop> loop;  // step 21
};

}  // namespace tulmo::core

#pragma once

// The entry of tulmo-core (after the decoder-child check of main.cpp) and its
// start-up sequence.

#include "base/error.h"

namespace tulmo::core {

// Runs the core and ends the process: exit code 0 after a normal shutdown, 1
// after a failed start-up (logged as "çekirdek başlatılamadı: {}"). A panic on
// the main thread ends it abnormally. Ends with _Exit: static destructors
// must not run while detached threads still do.
[[noreturn]] void core_main();

// Start-up in its fixed order, then the main loop and the shutdown. Returns
// after the shutdown, or with the error of the step that failed start-up.
base::Status run_core();

}  // namespace tulmo::core

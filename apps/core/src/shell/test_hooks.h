#pragma once

// Faults the end-to-end tests ask for through the environment. Compiled in
// only with TULMO_TEST_HOOKS; without it the variables have no effect.
//
//   TULMO_TEST_PANIC_THREAD=<name>  once start-up is done, a thread of that
//                                   name panics with kTestPanicMessage (the
//                                   core keeps running)
//   TULMO_TEST_HEALTH_FIRST_MS=<ms>  the doctor's first pass after <ms>
//   TULMO_TEST_HEALTH_EVERY_MS=<ms>  and each next one <ms> after the last
//                                    (shell/workers_health.cpp)
//   TULMO_TEST_HELPER_PROGRAM=<path> the program run as "tulmo-helper status"
//                                    (audio/devices.cpp)

#include <string_view>

#include "base/error.h"

namespace tulmo::core {

inline constexpr std::string_view kTestPanicMessage = "test kancası: istenen panik";

// Starts the threads the hooks ask for (detached). Fails when one cannot be
// created.
base::Status start_test_hook_threads();

}  // namespace tulmo::core

/*
 * Turns the panic hook's environment variable into one thread that panics; without the hook macro
 * the function does nothing and succeeds.
 */
#include "shell/test_hooks.h"

#include "base/folders.h"
#include "base/panic.h"

#include "threads/worker_threads.h"

namespace tulmo::core {

base::Status start_test_hook_threads() {
#ifdef TULMO_TEST_HOOKS
    if (auto name = base::env_var("TULMO_TEST_PANIC_THREAD"); name && !name->empty()) {
        TULMO_CHECK(
            start_thread(nullptr, *name, [] { base::panic(std::string(kTestPanicMessage)); }));
    }
#endif
    return {};
}

}  // namespace tulmo::core

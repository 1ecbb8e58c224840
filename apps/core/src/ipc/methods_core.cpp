// The liveness probe and the shutdown request. Neither touches the
// Controller (their replies still wait for the post-method hook's lock).

#include <string>

#include "platform/main_loop.h"

#include "ipc/after_reply.h"
#include "ipc/dispatch.h"
#include "ipc/shell_calls.h"
#include "protocol/version.h"

namespace tulmo::core {

namespace {

// Params ignored.
MethodOutcome ping(const ControllerHandle&, base::Json&&) {
    return base::Json{{"version", std::string(kCoreVersion)}};
}

// Params ignored. Not accepted while start-up has not yet registered the main
// loop: then nothing shuts down. The quit is posted once the reply is
// written, so that the caller has its answer before the core ends.
MethodOutcome core_shutdown(const ControllerHandle&, base::Json&&) {
    const bool accepted = platform::main_thread_id() != 0;
    if (accepted) run_after_reply([] { (void)post_quit_to_shell(); });
    return base::Json{{"accepted", accepted}};
}

}  // namespace

std::span<const MethodRow> core_methods() {
    static constexpr MethodRow rows[] = {
        {"ping", ping},
        {"core.shutdown", core_shutdown},
    };
    return rows;
}

}  // namespace tulmo::core

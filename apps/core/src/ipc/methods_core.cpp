// The liveness probe and the shutdown request. Neither touches the
// Controller (their replies still wait for the post-method hook's lock).

#include <string>

#include "ipc/dispatch.h"
#include "shell/session.h"
#include "shell/version.h"

namespace tulmo::core {

namespace {

// Params ignored.
MethodOutcome ping(const ControllerHandle&, base::Json&&) {
    return base::Json{{"version", std::string(kCoreVersion)}};
}

// Params ignored. Not accepted while start-up has not yet registered the main
// loop: then nothing shuts down.
MethodOutcome core_shutdown(const ControllerHandle&, base::Json&&) {
    return base::Json{{"accepted", post_quit_to_main()}};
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

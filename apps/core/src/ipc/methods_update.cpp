// The self-update methods. Each takes the update state out of the
// Controller under a brief lock and works without it: the download runs on
// its own thread, the installation start waits for nothing.

#include <memory>

#include "controller/controller.h"
#include "ipc/after_reply.h"
#include "ipc/dispatch.h"
#include "ipc/shell_calls.h"
#include "net/update.h"

namespace tulmo::core {

namespace {

std::shared_ptr<OnlineState> take_online_state(const ControllerHandle& state) {
    return lock_controller(state)->online_state;
}

RpcError no_state() {
    return failed_rpc_error(base::Error("güncelleme durumu bu çalışmada kurulmamış"));
}

MethodOutcome update_download(const ControllerHandle& state, base::Json&&) {
    auto online = take_online_state(state);
    if (!online) return std::unexpected(no_state());
    if (auto st = start_update_download(online); !st)
        return std::unexpected(failed_rpc_error(st.error()));
    return base::Json(nullptr);
}

MethodOutcome update_install(const ControllerHandle& state, base::Json&&) {
    auto online = take_online_state(state);
    if (!online) return std::unexpected(no_state());
    if (auto st = install_update(*online, signal_ui_quit_from_shell); !st)
        return std::unexpected(failed_rpc_error(st.error()));
    // The core's own quit waits for the reply: ending first would leave the
    // caller without an answer.
    run_after_reply([] { (void)post_quit_to_shell(); });
    return base::Json(nullptr);
}

}  // namespace

std::span<const MethodRow> update_methods() {
    static constexpr MethodRow rows[] = {
        {"update.download", update_download},
        {"update.install", update_install},
    };
    return rows;
}

}  // namespace tulmo::core

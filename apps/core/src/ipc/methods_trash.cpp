// The trash methods. Each holds the Controller lock for the whole operation.

#include <utility>

#include "controller/controller.h"
#include "controller/library_ops.h"
#include "ipc/dispatch.h"
#include "protocol/params_sounds.h"
#include "store/trash.h"

namespace tulmo::core {

namespace {

// Wraps the controller's own refusal as the reply's error; bad_params does the same for parameters
// that failed to decode, so the two kinds reach the caller through different conversions.
MethodOutcome refused(const CommandError& e) { return std::unexpected(command_error_to_rpc(e)); }
MethodOutcome bad_params(const base::Error& e) { return std::unexpected(rpc_error_from(e)); }

MethodOutcome trash_list(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    auto entries = list_trash(c->library);
    if (!entries) return std::unexpected(failed_rpc_error(entries.error()));
    return trash_list_to_json(*entries);
}

MethodOutcome trash_restore(const ControllerHandle& state, base::Json&& params) {
    // Decoding comes before the lock, so a malformed request is answered without waiting for the
    // Controller.
    auto p = decode_id_param(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    // Takes the guard itself rather than the Controller behind it, so the call can only be written
    // where a guard exists.
    auto sound = restore_from_trash(c, p->id);
    if (!sound) return refused(sound.error());
    return sound_to_json(*sound);
}

MethodOutcome trash_purge(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_purge_params(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    auto purged = purge_trash(c, p->id);
    if (!purged) return refused(purged.error());
    return base::Json{{"purged", *purged}};
}

}  // namespace

std::span<const MethodRow> trash_methods() {
    // Static because the returned span only points at the rows; a plain local array would be gone
    // once the function returns.
    static constexpr MethodRow rows[] = {
        {"trash.list", trash_list},
        {"trash.restore", trash_restore},
        {"trash.purge", trash_purge},
    };
    return rows;
}

}  // namespace tulmo::core

// The recording methods. "record.apps" asks the audio layer without the lock;
// the others hold the Controller lock for their whole operation.

#include "audio/devices.h"
#include "controller/controller.h"
#include "controller/record_ops.h"
#include "ipc/dispatch.h"
#include "protocol/params_edit.h"
#include "protocol/results_library.h"
#include "store/records.h"

namespace tulmo::core {

namespace {

// Turns a controller refusal into the error side of MethodOutcome, so a handler can return it
// directly.
MethodOutcome refused(const CommandError& e) { return std::unexpected(command_error_to_rpc(e)); }

MethodOutcome record_apps(const ControllerHandle&, base::Json&&) {
    auto apps = list_playing_apps();
    // This failure comes from the audio layer and is no CommandError, so it is reported as an
    // internal error and not through refused().
    if (!apps) return std::unexpected(internal_rpc_error(apps.error()));
    // Starts as an explicit array so that with no apps playing the reply is [] and not null.
    base::Json list = base::Json::array();
    for (const auto& app : *apps) list.push_back(app);
    return list;
}

MethodOutcome record_start(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    auto status = begin_recording(c);
    if (!status) return refused(status.error());
    return recording_status_to_json(*status);
}

MethodOutcome record_state(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    // Without a recorder the reply is a default RecordingStatus, so asking for the state before
    // any recording exists is a normal answer, not an error.
    if (!c->recorder) return recording_status_to_json(RecordingStatus{});
    return recording_status_to_json(c->recorder->recording_status());
}

MethodOutcome record_save(const ControllerHandle& state, base::Json&& params) {
    // Decoded before the lock is taken: malformed parameters are answered without waiting for
    // another holder.
    auto p = decode_record_save_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    ControllerGuard c = lock_controller(state);
    auto sound = save_recording(c, p->name, p->category_id, p->grab_secs);
    if (!sound) return refused(sound.error());
    return sound_to_json(*sound);
}

MethodOutcome record_cancel(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    // abort_recording hands back a status directly, so this method has no refusal to translate.
    return recording_status_to_json(abort_recording(c));
}

}  // namespace

std::span<const MethodRow> record_methods() {
    // Static storage is required: the returned span points into this array after the function has
    // returned.
    static constexpr MethodRow rows[] = {
        {"record.apps", record_apps},     {"record.start", record_start},
        {"record.state", record_state},   {"record.save", record_save},
        {"record.cancel", record_cancel},
    };
    return rows;
}

}  // namespace tulmo::core

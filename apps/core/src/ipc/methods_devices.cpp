// The audio device methods: the capture and render endpoint lists, the
// microphone level and the route diagnosis. Only the diagnosis takes the
// Controller lock, to read two values; the endpoint queries run beside
// everything else.

#include <cmath>

#include "base/log.h"

#include "audio/devices.h"
#include "controller/controller.h"
#include "doctor/route_diagnosis.h"
#include "ipc/dispatch.h"
#include "protocol/params_settings.h"
#include "protocol/results_devices.h"

namespace tulmo::core {

namespace {

// The two flags are read before the scan but reach the caller only when the scan succeeds. A
// failed scan answers with an error, never with an empty device list.
MethodOutcome devices_capture(const ControllerHandle&, base::Json&&) {
    const bool registered = apo_dll_present();
    const bool file_missing = apo_dll_missing();
    auto endpoints = scan_mic_endpoints(false);
    if (!endpoints) return std::unexpected(rpc_error_from_display(endpoints.error()));
    return base::Json{{"apo_registered", registered},
                      {"apo_file_missing", file_missing},
                      {"devices", devices_to_json(*endpoints)}};
}

// Takes no lock and reads no params; a failed query becomes an internal error.
MethodOutcome devices_render(const ControllerHandle&, base::Json&&) {
    auto devices = list_output_devices();
    if (!devices) return std::unexpected(internal_rpc_error(devices.error()));
    return render_devices_to_json(*devices);
}

// The reply carries the level that set_endpoint_volume returned, not the one requested, so a
// caller should show the answer.
MethodOutcome devices_mic_level(const ControllerHandle&, base::Json&& params) {
    auto p = decode_mic_level_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    auto level = set_endpoint_volume(p->id, p->level);
    if (!level) return std::unexpected(failed_rpc_error(level.error()));
    // JSON has no NaN or infinity, so a level that is not finite goes out as null.
    return base::Json{
        {"level", std::isfinite(*level) ? base::Json(double(*level)) : base::Json(nullptr)}};
}

MethodOutcome devices_diagnose(const ControllerHandle& state, base::Json&&) {
    bool cable = false;
    // Stays 0 when the Controller has no mic_shared.
    std::uint8_t route_state = 0;
    {
        ControllerGuard c = lock_controller(state);
        cable = c->settings.mic_output == MicRoute::Cable;
        if (c->mic_shared) route_state = c->mic_shared->route.route_state.load();
    }
    // The diagnosis gets 0 to 3 only: 3 passes unchanged, 4 or 200 becomes 0.
    if (route_state > 3) route_state = 0;
    // The lock is already released here, so a slow scan holds up no other method. A failure
    // returns before the log text is touched.
    auto endpoints = scan_mic_endpoints(true);
    if (!endpoints) return std::unexpected(internal_rpc_error(endpoints.error()));
    const bool present = apo_dll_present();
    const MicDiagnosis d = diagnose_mic_route(cable, route_state, present, std::move(*endpoints));
    base::Json out = mic_state_to_json(d);
    // One line per change of the verdict, not one per call.
    std::string text = fmt::format("{} (mikrofon {})", out["verdict"]["kind"].get<std::string>(),
                                   mic_route_state_text(d.mic_state));
    {
        // Only the previous text is compared, so verdicts A, A, B, A write three lines.
        DiagnosisLog last = last_diagnosis_log();
        if (last.text != text) {
            base::logf("mikrofon doktoru: {}", text);
            // Must follow the log call, since the move gives the text away.
            last.text = std::move(text);
        }
    }
    return out;
}

}  // namespace

std::span<const MethodRow> device_methods() {
    // Static, because the returned span only points at the rows and they must outlive the call.
    static constexpr MethodRow rows[] = {
        {"devices.capture", devices_capture},
        {"devices.render", devices_render},
        {"devices.mic_level", devices_mic_level},
        {"devices.diagnose", devices_diagnose},
    };
    return rows;
}

}  // namespace tulmo::core

// The audio device methods: the capture and render endpoint lists and the
// microphone level. None takes the Controller lock: the endpoint queries run
// beside everything else.

#include <cmath>

#include "audio/devices.h"
#include "ipc/dispatch.h"
#include "protocol/params_settings.h"
#include "protocol/results_devices.h"

namespace tulmo::core {

namespace {

MethodOutcome devices_capture(const ControllerHandle&, base::Json&&) {
    const bool registered = apo_dll_present();
    const bool file_missing = apo_dll_missing();
    auto endpoints = scan_mic_endpoints(false);
    if (!endpoints) return std::unexpected(rpc_error_from_display(endpoints.error()));
    return base::Json{{"apo_registered", registered},
                      {"apo_file_missing", file_missing},
                      {"devices", devices_to_json(*endpoints)}};
}

MethodOutcome devices_render(const ControllerHandle&, base::Json&&) {
    auto devices = list_output_devices();
    if (!devices) return std::unexpected(internal_rpc_error(devices.error()));
    return render_devices_to_json(*devices);
}

MethodOutcome devices_mic_level(const ControllerHandle&, base::Json&& params) {
    auto p = decode_mic_level_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    auto level = set_endpoint_volume(p->id, p->level);
    if (!level) return std::unexpected(failed_rpc_error(level.error()));
    return base::Json{
        {"level", std::isfinite(*level) ? base::Json(double(*level)) : base::Json(nullptr)}};
}

}  // namespace

std::span<const MethodRow> device_methods() {
    static constexpr MethodRow rows[] = {
        {"devices.capture", devices_capture},
        {"devices.render", devices_render},
        {"devices.mic_level", devices_mic_level},
    };
    return rows;
}

}  // namespace tulmo::core

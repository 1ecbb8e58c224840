#pragma once

// Result records of the audio endpoints: the capture and render device lists,
// the microphone route diagnosis, and the status method's choice of the
// microphone endpoint in use.

#include <vector>

#include "base/json.h"

#include "protocol/audio_records.h"
#include "protocol/results_status.h"
#include "settings/enums.h"

namespace tulmo::core {

// The render endpoints as the device layer lists them.
using RenderDeviceInfo = OutputDeviceInfo;

// [{id, name, apo, is_default, is_default_communications, level, bluetooth,
// apps}] in list order; a level the scan could not read is null.
base::Json devices_to_json(const std::vector<DeviceInfo>& devices);
// [{id, name, is_default}] in list order.
base::Json render_devices_to_json(const std::vector<RenderDeviceInfo>& devices);

// The result of "devices.diagnose".
struct MicDiagnosis {
    MicRouteCheck verdict;
    MicRouteState mic_state = MicRouteState::NoApo;
    MicRoute mode = MicRoute::Apo;
    std::vector<DeviceInfo> devices;
};
// {verdict, mic_state, mode, devices}.
base::Json mic_state_to_json(const MicDiagnosis& d);

// Fills the status's mic_level and mic_device from a capture scan: the first
// endpoint that carries the feed component, else the first default
// communications endpoint; with neither both stay absent.
void fill_status_microphone(CoreStatus& status, const std::vector<DeviceInfo>& devices);

}  // namespace tulmo::core

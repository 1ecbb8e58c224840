#include "protocol/results_devices.h"

#include <algorithm>

#include "protocol/results_json.h"

namespace tulmo::core {

using base::Json;

Json devices_to_json(const std::vector<DeviceInfo>& devices) {
    Json out = Json::array();
    for (const auto& d : devices) {
        Json o = Json::object();
        o["id"] = d.id;
        o["name"] = d.name;
        o["apo"] = d.apo;
        o["is_default"] = d.is_default;
        o["is_default_communications"] = d.is_default_communications;
        o["level"] = result_value(d.level);
        o["bluetooth"] = d.bluetooth;
        o["apps"] = result_value(d.apps);
        out.push_back(std::move(o));
    }
    return out;
}

Json render_devices_to_json(const std::vector<RenderDeviceInfo>& devices) {
    Json out = Json::array();
    for (const auto& d : devices) {
        Json o = Json::object();
        o["id"] = d.id;
        o["name"] = d.name;
        o["is_default"] = d.is_default;
        out.push_back(std::move(o));
    }
    return out;
}

Json mic_state_to_json(const MicDiagnosis& d) {
    Json o = Json::object();
    o["verdict"] = mic_route_check_to_json(d.verdict);
    o["mic_state"] = result_value(mic_route_state_text(d.mic_state));
    put_mic_route_field(o, "mode", d.mode);
    o["devices"] = devices_to_json(d.devices);
    return o;
}

void fill_status_microphone(CoreStatus& status, const std::vector<DeviceInfo>& devices) {
    auto it = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.apo; });
    if (it == devices.end())
        it = std::find_if(devices.begin(), devices.end(),
                          [](const auto& d) { return d.is_default_communications; });
    if (it == devices.end()) {
        status.mic_level.reset();
        status.mic_device.reset();
        return;
    }
    status.mic_level = it->level;
    status.mic_device = it->id;
}

}  // namespace tulmo::core

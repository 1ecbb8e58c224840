/*
 * Builds JSON value trees for endpoint lists and the microphone diagnosis, and picks the endpoint
 * that the status reports as its microphone. The list functions push one table-driven record per
 * endpoint, so input order is kept, and the diagnosis embeds the same device list. The status
 * choice builds no JSON: it writes into the caller's CoreStatus.
 */
#include "protocol/results_devices.h"

#include <algorithm>
#include <array>

#include "protocol/results_json.h"

namespace tulmo::core {

using base::Json;

namespace {

using base::json_field;

// A member without a row here is silently left out of the output.
constexpr std::array kDeviceFields{
    json_field<&DeviceInfo::id>("id"),
    json_field<&DeviceInfo::name>("name"),
    json_field<&DeviceInfo::apo>("apo"),
    json_field<&DeviceInfo::is_default>("is_default"),
    json_field<&DeviceInfo::is_default_communications>("is_default_communications"),
    json_field<&DeviceInfo::level>("level"),
    json_field<&DeviceInfo::bluetooth>("bluetooth"),
    json_field<&DeviceInfo::apps>("apps"),
};

constexpr std::array kRenderDeviceFields{
    json_field<&RenderDeviceInfo::id>("id"),
    json_field<&RenderDeviceInfo::name>("name"),
    json_field<&RenderDeviceInfo::is_default>("is_default"),
};

}  // namespace

Json devices_to_json(const std::vector<DeviceInfo>& devices) {
    Json out = Json::array();
    for (const auto& d : devices) out.push_back(result_record<DeviceInfo>(d, kDeviceFields));
    return out;
}

Json render_devices_to_json(const std::vector<RenderDeviceInfo>& devices) {
    Json out = Json::array();
    for (const auto& d : devices) {
        out.push_back(result_record<RenderDeviceInfo>(d, kRenderDeviceFields));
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
    // Two passes make the flag outrank list position: the second search runs only when no endpoint
    // has apo set.
    if (it == devices.end())
        it = std::find_if(devices.begin(), devices.end(),
                          [](const auto& d) { return d.is_default_communications; });
    if (it == devices.end()) {
        // Clears values that an earlier scan may have left in the same status.
        status.mic_level.reset();
        status.mic_device.reset();
        return;
    }
    // The level may itself be absent, so a named device can go out with a null level.
    status.mic_level = it->level;
    status.mic_device = it->id;
}

}  // namespace tulmo::core

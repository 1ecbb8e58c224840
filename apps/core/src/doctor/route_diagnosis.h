#pragma once

// The microphone route diagnosis: the route's state byte and a capture scan
// (with usage) turned into one verdict that names the cause and the devices
// involved. Pure: the caller gathers the facts.

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include "protocol/audio_records.h"
#include "protocol/results_devices.h"

namespace tulmo::core {

// For the endpoint at `index` (inside the list): whether one of its program
// names, lower-cased in ASCII, holds "discord"; how many program names it
// has; the index. The best listened endpoint has the greatest key.
std::tuple<bool, std::size_t, std::size_t> discord_endpoint_key(
    const std::vector<DeviceInfo>& endpoints, std::size_t index);

// `route_state` above 3 reads as no_apo. `component_file_present` is
// apo_dll_present's answer. The devices are taken over by the result.
MicDiagnosis diagnose_mic_route(bool cable_mode, std::uint8_t route_state,
                                bool component_file_present, std::vector<DeviceInfo> devices);

}  // namespace tulmo::core

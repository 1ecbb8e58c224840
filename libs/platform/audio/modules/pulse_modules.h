#pragma once

// Loading and unloading modules of the user's sound server (PulseAudio, or
// PipeWire through pipewire-pulse), on the process's PulseLink: every call is
// bounded by kPulseTimeoutMs. Only tulmo-helper links this: the core never
// loads modules into the user's server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio/pulse_link.h"

namespace tulmo::platform::audio {

struct PulseServerInfo {
    std::string server_name;  // "pulseaudio", or "PulseAudio (on PipeWire 0.3.65)"
    std::string server_version;
    std::string default_sink;    // empty when the server has none
    std::string default_source;  // empty when the server has none
};

// A sink or source found by its exact name.
struct PulseNamedDevice {
    std::uint32_t index = PA_INVALID_INDEX;
    // The module that made it; nothing for a device no module owns.
    std::optional<std::uint32_t> owner_module;
    // What a remapped or filtered device stands on ("device.master_device"),
    // empty when it says nothing.
    std::string master_device;
    std::string description;
};

Result<PulseServerInfo> pulse_server_info();
// Whether the server is PipeWire's PulseAudio service (its name says so).
bool is_pipewire_server(const PulseServerInfo& info);

// Loads `name` with `arguments` and answers the new module's index. The
// server's refusal is an error naming the module.
Result<std::uint32_t> pulse_load_module(std::string_view name, std::string_view arguments);
// Unloading a module that is gone already succeeds.
Status pulse_unload_module(std::uint32_t index);

// The sink or source of that exact name, or nothing when there is none.
Result<std::optional<PulseNamedDevice>> pulse_find_sink(std::string_view name);
Result<std::optional<PulseNamedDevice>> pulse_find_source(std::string_view name);

Status pulse_set_default_sink(std::string_view name);
Status pulse_set_default_source(std::string_view name);

}  // namespace tulmo::platform::audio

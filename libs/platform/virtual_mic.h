#pragma once

// Tulmo's own virtual microphone, the stand-in for the microphone component
// that sits inside the Windows audio engine: a null sink the core renders
// into ("tulmo_mic_sink") and a source remapped over its monitor
// ("tulmo_mic") that voice-chat programs record from. `tulmo-helper`
// creates and removes them; the core only finds them, renders into the sink
// and never records from the source.
//
// An endpoint is recognised by its id on the PulseAudio backend (derived
// from the device name) or by its description, which the virtual backend's
// scripted devices use.

#include <string>
#include <string_view>

#include "platform/audio/server_config.h"
#include "platform/audio/types.h"

namespace tulmo::platform {

inline constexpr std::string_view kVirtualMicSinkName = audio::kVirtualMicSinkName;
inline constexpr std::string_view kVirtualMicSinkDescription = audio::kVirtualMicSinkDescription;
inline constexpr std::string_view kVirtualMicSourceName = audio::kVirtualMicSourceName;
inline constexpr std::string_view kVirtualMicSourceDescription =
    audio::kVirtualMicSourceDescription;

// The endpoint ids the PulseAudio backend gives the two devices.
std::string virtual_mic_sink_id();
std::string virtual_mic_source_id();

// Whether a render endpoint is the virtual microphone's sink, or a capture
// endpoint its source.
bool is_virtual_mic_sink(std::string_view endpoint_id, std::string_view friendly_name);
bool is_virtual_mic_source(std::string_view endpoint_id, std::string_view friendly_name);

// Whether the source stands on something other than our sink's monitor: a
// missing sink, or a master that names another device. An empty master says
// nothing (PipeWire's remap does not name it).
bool virtual_mic_source_stale(bool sink_present, std::string_view master_device);

// The virtual microphone as the sound server has it.
struct VirtualMicPresence {
    bool sink = false;
    bool source = false;
    bool source_stale = false;  // see virtual_mic_source_stale
    // Both devices there, the source over the sink's monitor.
    bool whole() const { return sink && source && !source_stale; }
};
VirtualMicPresence virtual_mic_presence(const audio::ServerConfig& config);

}  // namespace tulmo::platform

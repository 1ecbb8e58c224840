#pragma once

// The audio records that travel on the pipe: the state bytes the microphone
// route publishes, the voice-changer meter and the endpoint lists. The audio
// modules fill them; the result encoders read them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/voice/voice_meter.h"

namespace tulmo::core {

// The route's state byte. On the virtual microphone route of mode "apo":
// no_apo while its sink is absent, idle while the sink cannot be opened,
// live while a run lasts.
enum class MicRouteState : std::uint8_t {
    NoApo = 0,    // no feed section
    Idle = 1,     // feed open, the component not processing or without a format
    Live = 2,     // the component processes (safe mode: the cable stream runs)
    NoCable = 3,  // safe mode could not open its route
};

// The voice-changer state byte (written by the route).
enum class VoiceChangerState : std::uint8_t {
    Off = 0,          // the microphone signal is not wanted
    Active = 1,       // the processed voice replaces the microphone
    NeedsUpdate = 2,  // wanted, but the component delivers no tap
    Waiting = 3,      // wanted, waiting for the component or its first samples
    NoApo = 4,        // wanted, no feed section
    Preview = 5,      // tapped and processed for meters and monitoring only
};

// The last meter reading of the voice chain.
using VoiceMeter = engine::VoiceMeter;

// One active capture endpoint (the field names are its JSON keys).
struct DeviceInfo {
    std::string id;
    std::string name;  // the id when the name cannot be read
    bool apo = false;  // the feed component sits in one of the effect slots
    bool is_default = false;
    bool is_default_communications = false;
    std::optional<float> level;     // master scalar 0..1; none when unreadable
    bool bluetooth = false;         // only filled with usage
    std::vector<std::string> apps;  // other applications recording (only with usage)
};

// One active render endpoint.
struct OutputDeviceInfo {
    std::string id;
    std::string name;
    bool is_default = false;
};

}  // namespace tulmo::core

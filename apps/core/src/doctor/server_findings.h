#pragma once

// What the doctor makes of the sound server's set-up (read only): the
// filters that process Tulmo's virtual microphone after the sounds are mixed
// in, and whether the server lowers or corks Tulmo's streams during voice
// chat.

#include <optional>
#include <string>
#include <vector>

#include "platform/audio/server_config.h"

namespace tulmo::core {

// The effects of every echo-cancel or noise-suppression filter that records
// Tulmo's virtual microphone (its source, or the monitor of its sink): "AEC",
// "NS", "AGC", sorted and without repeats. Empty when no such filter runs. A
// filter on any other source runs before the mix and is not counted.
std::vector<std::string> comms_filter_effects(const platform::audio::ServerConfig& config);

struct DuckingFinding {
    // True when the server would lower or cork Tulmo's streams when a
    // voice-chat stream plays; nothing when that cannot be read here (a
    // PipeWire server keeps the rule in its session manager).
    std::optional<bool> on;
    // The module and its volume ("module-role-ducking volume=20%",
    // "module-role-cork"); empty when off or unread.
    std::string mode;
};
DuckingFinding server_ducking(const platform::audio::ServerConfig& config);

}  // namespace tulmo::core

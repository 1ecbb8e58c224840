#pragma once

// Result records of the core status and of the microphone route check.
// Snapshots their owners fill; the encoders read nothing else.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"

#include "protocol/audio_records.h"
#include "settings/enums.h"

namespace tulmo::core {

// MicRouteState is the microphone route's state byte (protocol/audio_records.h);
// any other byte reads as "no_apo".
inline constexpr std::array<std::string_view, 4> kMicRouteStateWords{"no_apo", "idle", "live",
                                                                     "no_cable"};
std::string_view mic_route_state_text(MicRouteState s);

// The Discord presence state byte; any other byte reads as "off".
enum class DiscordPresenceState : std::uint8_t { Off, NoDiscord, Connected, Showing };
inline constexpr std::array<std::string_view, 4> kDiscordPresenceWords{"off", "no_discord",
                                                                       "connected", "showing"};
std::string_view discord_presence_text(DiscordPresenceState s);

// The status snapshot ("status" result, "status" event).
struct CoreStatus {
    std::string version;
    MicRouteState mic = MicRouteState::NoApo;
    MicRoute mic_output = MicRoute::Apo;
    // [sample rate, channels] the microphone route last published.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> mic_format;
    std::optional<std::string> speaker;  // the output device the speaker thread has open
    std::uint64_t sounds = 0;            // 0 when the library cannot be listed
    double cached_mb = 0.0;              // clip cache bytes / 1048576, not rounded
    std::optional<float> mic_level;
    std::optional<std::string> mic_device;
    std::optional<std::string> headset_mic_in_use;
    std::optional<base::Json> online;  // the update status as the updater writes it
    DiscordPresenceState discord = DiscordPresenceState::Off;
};
base::Json core_status_to_json(const CoreStatus& s);

// The microphone route check, one variant per verdict ("kind").
struct MicRouteOk {};
struct MicRouteNotInstalled {
    std::optional<std::string> suggest;
};
struct MicRouteNobodyListening {};
struct MicRouteWrongDevice {
    std::string device;  // endpoint id
    std::string device_name;
    std::vector<std::string> apps;
    std::string installed_name;  // the endpoint the component is installed on
};
struct MicRouteNotLoading {
    std::string device;
    std::string device_name;
    std::vector<std::string> apps;
    bool bluetooth = false;
};
struct MicRouteCableMissing {};
using MicRouteCheck = std::variant<MicRouteOk, MicRouteNotInstalled, MicRouteNobodyListening,
                                   MicRouteWrongDevice, MicRouteNotLoading, MicRouteCableMissing>;
base::Json mic_route_check_to_json(const MicRouteCheck& c);

}  // namespace tulmo::core

#pragma once

// The remote-control commands: short text requests ("IsAlive",
// "DoPlaySound(3)", "GetSoundlist", ...) from other programs of the same user,
// each answered with one text ("R-200. OK."). The socket server that carries
// them lives beside the main pipe server; this part needs only the Controller.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controller/controller_slot.h"

namespace tulmo::core {

inline constexpr std::string_view kRemoteOk = "R-200. OK.";
inline constexpr std::string_view kRemoteBadRequest = "R-400. Bad request.";
inline constexpr std::string_view kRemoteOff = "R-403. Remote control is turned off in Tulmo.";
inline constexpr std::string_view kRemoteNotFound = "R-404. Not found.";
// The most one read takes; longer requests arrive as several.
inline constexpr std::size_t kRemoteReadBytes = 8192;

// The request of one read: invalid UTF-8 replaced by U+FFFD, then white space
// (the Unicode property) trimmed at both ends.
std::string remote_request_text(std::string_view bytes);

// A name, and the arguments between its first '(' and a final ')', split at
// ',' and trimmed, empty pieces dropped. Without both, the whole text is the
// name.
struct RemoteCommand {
    std::string name;
    std::vector<std::string> args;
};
RemoteCommand parse_remote_command(std::string_view request);

// '&' -> "&amp;" first, then '<', '>' and '"'; apostrophes stay.
std::string xml_escape(std::string_view text);
// The whole text as a decimal number (sign, fraction, exponent); no "inf" or
// "nan", nothing else.
std::optional<double> parse_decimal(std::string_view text);

// Runs one trimmed request against the Controller (takes its lock itself,
// never across I/O) and returns the reply text. For the blocking pool.
std::string handle_remote_command(const ControllerHandle& state, std::string_view request);

}  // namespace tulmo::core

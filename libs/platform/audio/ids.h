#pragma once

// Synthesised identifiers in the forms the callers take apart.
//
// Endpoint ids: "{0.0.0.00000000}.{guid}" (render) and "{0.0.1.00000000}.{guid}"
// (capture). The guid is a hash of the sound server's device name, so an id
// stays the same across runs for as long as the device keeps its name, and
// the part after the last "." (the registry key of the endpoint's effect
// slots) is always the braced guid.
//
// Session instance ids: "<endpoint id>|<path>%b{00000000-0000-0000-0000-000000000000}|1%b<pid>",
// the path written with '\' separators, so that the text between the first
// and the second "|", cut before "%b" and taken after the last '\', is the
// executable's file name. The system sounds session is "<endpoint id>|#%b{...}".

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/audio/types.h"

namespace tulmo::platform::audio {

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (lowercase) derived from `key`.
std::string guid_from_key(std::string_view key);
std::string make_endpoint_id(Flow flow, std::string_view key);
// The registry key part of an endpoint id: the text after its last "." (the
// whole id when it has none).
std::string endpoint_key_part(std::string_view endpoint_id);
std::string make_session_instance_id(std::string_view endpoint_id, std::string_view exe_path,
                                     std::uint32_t pid);
std::string make_system_sounds_instance_id(std::string_view endpoint_id);

}  // namespace tulmo::platform::audio

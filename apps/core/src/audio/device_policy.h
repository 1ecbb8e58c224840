#pragma once

// The rules the device operations share: which output endpoint the speaker
// opens, whether an endpoint is Bluetooth, an endpoint's active sessions and
// their executable names, and the filters and order of application lists.
//
// Every function may run on any thread, also at the same time as another.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/audio/backend.h"

namespace tulmo::core {

namespace audio = platform::audio;

// One active audio session of an endpoint.
struct SessionProcess {
    std::uint32_t pid = 0;  // 0 when not known
    std::string name;       // the executable's file name, "?" when it cannot be found
    bool operator==(const SessionProcess&) const = default;
};

// The product prefix of the system's own programs, compared with the
// ASCII-lowercased start of an executable name.
inline constexpr std::string_view kProductPrefix = "tulmo";

std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool has_product_prefix(std::string_view exe_name);

// The executable name a session instance identifier carries: the text
// between the first "|" and the next one (or the end), cut before the first
// "%b", after the last backslash. "?" when there is no "|", or the result is
// empty or begins with "#" (the system sounds session).
std::string session_exe_name(std::string_view instance_id);

// The endpoint's active sessions in enumeration order; never an error
// (failures shrink or empty the list).
std::vector<SessionProcess> list_endpoint_sessions(audio::Endpoint& endpoint);

// The friendly name, or nothing when the property store or the property
// cannot be read.
std::optional<std::string> read_friendly_name(audio::Endpoint& endpoint);
// The container id as text, or nothing when it cannot be read.
std::optional<std::string> endpoint_property_text(audio::Endpoint& endpoint);
std::vector<std::uint32_t> collect_u32_fields(const std::vector<SessionProcess>& sessions);

// Whether an endpoint is a Bluetooth device: its enumerator name begins with
// "BTH" (any case) when it can be read and is not empty; otherwise its
// friendly name holds "hands-free" or "bluetooth" (any case).
bool is_bluetooth_endpoint(audio::Endpoint& endpoint, std::string_view friendly_name);

// The render endpoint the speaker renders to: the endpoint with `id` when it
// is given, exists and is active, else the default render endpoint; the error
// "varsayılan ses çıkışı yok" (with the reason as its cause) when there is
// none.
base::Result<audio::EndpointPtr> open_output_device(audio::DeviceEnumerator& enumerator,
                                                    const std::optional<std::string>& id);

// Sorts names stably by their ASCII-lowercased form, byte by byte.
void sort_app_names(std::vector<std::string>& names);

}  // namespace tulmo::core

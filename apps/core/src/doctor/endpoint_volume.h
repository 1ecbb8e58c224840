#pragma once

// The two endpoint-volume operations the checks and the fixes share, over
// the audio layer: enumerator, the endpoint by id or the default one of a
// direction (console role), its id, its volume control.

#include <optional>
#include <string>

#include "base/error.h"
#include "platform/audio/types.h"

namespace tulmo::core {

// One endpoint's volume control as read (apart from the audio layer's class
// of the same name, which is the control itself).
struct EndpointVolume {
    float level = 1.0f;  // 1.0 when it cannot be read
    bool muted = false;  // false when it cannot be read
    std::string id;
};

// Nothing when the enumerator, the endpoint, its id or its volume control
// cannot be had. Changes nothing.
std::optional<EndpointVolume> read_endpoint_volume(const std::optional<std::string>& id,
                                                   platform::audio::Flow flow);

// Unmutes the endpoint and, when `set_level`, sets its level. The first step
// that fails gives its error.
base::Status unmute_endpoint(const std::optional<std::string>& id, platform::audio::Flow flow,
                             bool set_level, float level);

}  // namespace tulmo::core

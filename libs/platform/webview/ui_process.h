#pragma once

// Process facts tulmo-ui needs that the rest of the platform layer does not
// offer: its user id (to check the core's peer), and changes to its own
// environment (the restart marker).

#include <cstdint>
#include <string>

namespace tulmo::platform {

std::uint32_t current_uid();
void set_env_var(const std::string& name, const std::string& value);
void unset_env_var(const std::string& name);

}  // namespace tulmo::platform

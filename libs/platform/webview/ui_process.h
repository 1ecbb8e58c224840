#pragma once

// Process facts tulmo-ui needs: its user id (to check the core's peer; the
// file layer's), and changes to its own environment (the restart marker).

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace tulmo::platform {

void set_env_var(const std::string& name, const std::string& value);
void unset_env_var(const std::string& name);

}  // namespace tulmo::platform

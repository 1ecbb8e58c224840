#pragma once

#include <string_view>

#include "base/version.h"

namespace tulmo::core {

// The running version, as the banner and the updater name it.
inline constexpr std::string_view kCoreVersion = base::kProjectVersion;

}  // namespace tulmo::core

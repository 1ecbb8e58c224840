#pragma once

#include <string_view>

namespace tulmo::core {

// The running version, as the banner and the updater name it.
inline constexpr std::string_view kCoreVersion = "0.0.108";

}  // namespace tulmo::core

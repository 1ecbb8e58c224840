#pragma once

// The running system's name and kernel, for reports.

#include <optional>
#include <string>

namespace tulmo::platform {

// The kernel release as uname reports it; nothing when the call fails.
std::optional<std::string> kernel_release();

}  // namespace tulmo::platform

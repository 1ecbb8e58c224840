#pragma once

// How the accept loop tells a passing accept failure (out of descriptors or
// memory, a connection aborted before it was taken) from a listener that is
// gone for good.

#include <string>
#include <system_error>

namespace tulmo::core {

// False for a listener that can never accept again: a closed, invalid or
// non-listening descriptor.
bool accept_error_is_retryable(const std::error_code& ec);

std::string accept_error_text(const std::error_code& ec);

}  // namespace tulmo::core

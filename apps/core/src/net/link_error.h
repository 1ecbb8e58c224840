#pragma once

// A web-link failure as the user is to see it: a fixed code word sent to the
// client unchanged, and a Turkish sentence. It travels as a cause-free
// base::Error whose word() is the code (an error wrapped in more context is
// no longer one).

#include <optional>
#include <string>

#include "base/error.h"

namespace tulmo::core {

struct LinkError {
    std::string code;
    std::string message;

    bool operator==(const LinkError&) const = default;
};

// The error value that carries `e`.
base::Error link_error(LinkError e);

// The LinkError an error carries, when it carries one.
std::optional<LinkError> link_error_of(const base::Error& error);

}  // namespace tulmo::core

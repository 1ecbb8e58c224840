#pragma once

#include <cstdint>
#include <string>

namespace tulmo::core::cloud {

// A refusal by the maker's web service, or by the client in its name. Its
// display text is `message` alone; the pipe turns it into code 7 with data
// {"code", "status"}.
struct ApiError {
    std::uint16_t status = 0;
    std::string code;     // the service's error code, "http" when it gave none, "signed_out"
    std::string message;  // for the user
};

}  // namespace tulmo::core::cloud

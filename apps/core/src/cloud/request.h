#pragma once

// JSON requests to the /v1/cloud/ paths of the maker's web service. No cloud
// lock is held while a request waits on the network.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "base/json.h"

#include "cloud/api_error.h"
#include "cloud/session.h"

namespace tulmo::core::cloud {

// A refusal by the service (or in its name), or any other failure: a refused
// method or path, or the HTTP client's error, unchanged.
using CloudError = std::variant<ApiError, base::Error>;
template <class T>
using CloudResult = std::expected<T, CloudError>;

// The largest reply of a generic cloud request.
inline constexpr std::uint64_t kCloudReplyLimit = 4'194'304;

// The service's base address without trailing '/' (TULMO_SERVER, else the
// build's address; read at every call). Without one: ApiError {0,
// "not_configured", "üreticinin web hizmeti bu derlemede yapılandırılmamış"},
// so that the screens tell "not in this build" apart from "cannot reach".
std::expected<std::string, ApiError> server_base_url();

// The address of `path` on the service.
std::expected<std::string, ApiError> server_url_for(std::string_view path);

// Sends `method` ("GET", "POST", "PATCH" or "DELETE", else "desteklenmeyen
// yöntem") to `path` (check_api_path, else "izin verilmeyen yol: {path}")
// with the session's header lines; a body goes as compact JSON with
// "Content-Type: application/json", no body sends neither. Signed out, or
// with the service not configured, nothing is sent.
CloudResult<base::Json> cloud_request(CloudSession& session, std::string_view method,
                                      std::string_view path, const std::optional<base::Json>& body);

// The user's text of a failure: an ApiError's message, else the error with
// its causes.
std::string cloud_error_text(const CloudError& error);

}  // namespace tulmo::core::cloud

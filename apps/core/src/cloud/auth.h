#pragma once

// The authentication header lines of signed-in requests and the judging of
// the web service's replies, including the sign-out on a 401 to the token in
// use. Callable from any thread; no lock is held while waiting on anything.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

#include "cloud/api_error.h"
#include "cloud/session.h"

namespace tulmo::core::cloud {

// The server-issued session value that requests carry as "X-Tulmo-Session",
// when there is one. Process-wide, behind its own lock (taken after the
// session mutex). Nothing in this build issues one yet; only tests set it.
std::optional<std::string> current_server_session();
// Sets or clears that value. Refuses (false, nothing changed) a text holding
// CR, LF or NUL, which would make extra header lines.
bool set_server_session(std::optional<std::string> value);

// "Authorization: Bearer <token>\r\n", then "X-Tulmo-Session: <v>\r\n" when a
// session value exists. Signed out: ApiError {401, "signed_out",
// "Discord ile giriş yapman gerekiyor"}. A token that could end a line never
// becomes one (the same signed-out error).
std::expected<std::string, ApiError> cloud_auth_headers(const CloudSession& session);

// Turns a reply into its JSON value (2xx; an empty or non-JSON body is null)
// or an ApiError with the service's "error" code and message, else "http" and
// "sunucu hatası (HTTP {status})". A 401 to the header text that is current
// (`sent_headers` begins with it) signs out once: logs "bulut: oturum
// geçersiz, çıkış yapıldı", deletes the file and publishes the new status.
std::expected<base::Json, ApiError> handle_api_response(CloudSession& session, std::uint16_t status,
                                                        std::string_view body,
                                                        std::string_view sent_headers);

}  // namespace tulmo::core::cloud

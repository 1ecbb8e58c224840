#pragma once

// The built front end, embedded in the program as a GResource under
// "/tulmo/ui/", and the policy every response of it carries.

#include <optional>
#include <string>
#include <string_view>

namespace tulmo::platform {

// Only the app's own origin: no remote scripts, styles, frames or
// connections. Inline styles stay allowed because React sets style
// attributes; inline scripts do not. Pictures may also come over https
// (avatars, pack covers and server icons the maker's service names); test
// builds add the fake service on the loopback address.
#ifdef TULMO_TEST_HOOKS
#define TULMO_CSP_TEST_IMAGES " http://127.0.0.1:*"
#else
#define TULMO_CSP_TEST_IMAGES ""
#endif
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https:" TULMO_CSP_TEST_IMAGES
    "; font-src 'self' data:; "
    "media-src 'self' blob:; "
    "connect-src 'self'; frame-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";
#undef TULMO_CSP_TEST_IMAGES

struct Asset {
    std::string bytes;
    std::string content_type;
};

// The embedded file at `path` ("index.html", "assets/index-x.js"; a leading
// '/' is ignored, "" means index.html). Nothing for a missing file or a path
// with an empty, "." or ".." segment.
std::optional<Asset> find_asset(std::string_view path);

// The content type chosen by a file name's extension.
std::string content_type_for(std::string_view path);

}  // namespace tulmo::platform

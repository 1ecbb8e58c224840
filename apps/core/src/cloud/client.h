#pragma once

// The pure rules of the client for the maker's web service: which paths a
// request may reach, which ids name cloud records, and the URL-safe base64
// of the upload metadata. No state; callable from any thread.

#include <string>
#include <string_view>

namespace tulmo::core::cloud {

// Whether `path` may be sent to the web service: it begins with "/v1/cloud/",
// holds neither ".." nor "//", and every character is an ASCII letter or
// digit or one of "/-_?=&%.+" (a query passes, a fragment does not). Before
// the first '?', an encoded dot or slash ("%2e", "%2f" in either case) is
// refused as well: a service or proxy that decodes before routing would
// otherwise reach paths outside /v1/cloud/ with the user's token. The query
// keeps them, so a search for "AC/DC" ("q=AC%2FDC") still passes.
bool check_api_path(std::string_view path);

// Whether `text` is exactly 12 characters, each an ASCII letter or digit,
// '-' or '_' (the ids of cloud sounds and packs).
bool is_cloud_id(std::string_view text);

// Base64 with the URL-safe alphabet and no '=' padding.
std::string base64url_encode(std::string_view bytes);

// Whether `text` can go into a header line as it stands: no CR, LF or NUL,
// which would end the line and start another.
bool is_line_safe(std::string_view text);

}  // namespace tulmo::core::cloud

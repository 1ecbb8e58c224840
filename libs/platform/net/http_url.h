#pragma once

// HTTP addresses: the parse every request starts with, the request line's
// target, and the proxy the environment names for an address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tulmo::platform::net {

struct ParsedUrl {
    std::string host;  // never empty; user information stays in it as written
    std::string path;  // from the first '/' on, query and fragment included; "/" when none
    std::uint16_t port = 0;
    bool secure = false;
};

// "http://" or "https://" (exact, case-sensitive), then the authority up to
// the first '/', split at its last ':' into host and port (one leading '+'
// accepted). Errors: "desteklenmeyen adres: {}", "bozuk port: {}" (with the
// number's parse error) and "adreste sunucu yok: {}", each naming the whole
// address; the port is examined before the host.
base::Result<ParsedUrl> parse_http_url(std::string_view url);

// The path as it goes on the request line: bytes that cannot stand there
// (space, control characters, bytes above 0x7E) percent-encoded, '%' and
// every other byte as written.
std::string request_target(std::string_view path);

// Whether `host` is a name or address libcurl reads exactly as given: letters,
// digits, '-', '.', '_', or an IPv6 literal in brackets. Anything else
// (user information with '@', and the like) could make it connect elsewhere.
bool plain_host(std::string_view host);

// The proxy the environment names for this address, the way programs on
// Linux read it: "http_proxy" for http (lower case only: a web server's CGI
// environment sets HTTP_PROXY from a request header), "https_proxy" or
// "HTTPS_PROXY" for https, then "all_proxy"/"ALL_PROXY"; none when
// "no_proxy"/"NO_PROXY" covers the host ("*", a name or its domain suffix,
// an address, an IPv4 prefix "a.b.c.d/n").
std::optional<std::string> proxy_for(const ParsedUrl& url);

// Whether a no_proxy list covers `host`.
bool no_proxy_covers(std::string_view list, std::string_view host);

}  // namespace tulmo::platform::net

#pragma once

// The blocking HTTP client on libcurl (the stand-in for WinHTTP). Each call
// makes its own easy handle and releases it on every path; no connection,
// cookie, cache or share handle outlives a call, so calls on any number of
// threads are independent.
//
// What goes on the wire: the request line carries the path exactly as
// parse_http_url gives it (query, fragment and dot segments as written;
// bytes that cannot stand on a request line percent-encoded), or its
// absolute form through an http proxy. Header lines are Host, User-Agent
// "Tulmo/0.0.108", Content-Length when there is a body, and the caller's own
// lines, nothing else: no Accept, no Expect, no Accept-Encoding (nothing
// compressed is asked for or decoded), no Content-Type the caller did not
// give. HTTP/1.1; certificate and host-name checks on; proxies from the
// environment (http_proxy, https_proxy, no_proxy).
//
// Redirects are followed as WinHTTP does by default: http and https only, at
// most 10, never from https to http; a redirect that is not followed is the
// answer itself. A redirect to another scheme, host or port drops the
// caller's header lines first (they may hold a session or a key).
//
// The client never judges a status: 4xx and 5xx are answers too.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "platform/net/http_url.h"
#include "platform/net/service.h"

namespace tulmo::platform::net {

inline constexpr std::string_view kUserAgent = "Tulmo/0.0.108";
// The largest piece handed to a sink.
inline constexpr std::size_t kHttpChunkBytes = 65'536;

struct HttpResponse {
    std::uint16_t status = 0;
    std::string body;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    // Zero or more complete header lines, each ending in "\r\n".
    std::string headers;
    std::optional<std::string> body;
    HttpTimeouts timeouts = default_http_timeouts();
    // Never through a proxy, whatever the environment names: for a server of
    // ours on the loopback interface, whose requests carry its key and the
    // user's text.
    bool direct = false;
    // Asked while the exchange runs (connecting too, at least every 100 ms
    // and whenever bytes move): an error ends it at once with that error.
    std::function<std::optional<base::Error>()> stop_test;
};

// The response head, when it is complete.
struct HttpHead {
    std::uint16_t status = 0;
    std::optional<std::uint64_t> content_length;
};

// Called once the head of the final answer is complete, before any body
// byte; an error ends the transfer at once with that error.
using HttpHeadCallback = std::function<base::Status(const HttpHead&)>;
// Called with each piece of the body (at most kHttpChunkBytes); an error ends
// the transfer with that error.
using HttpChunkSink = std::function<base::Status(std::string_view)>;

// One exchange with the body streamed to `sink`. Returns the head of the
// answer. Failures (with libcurl's text as the cause):
//   "WinHttpOpen"                                 no easy handle
//   "sunucuya bağlanılamadı"                      host or port refused by libcurl
//   "istek açılamadı"                             a request option refused
//   "istek gönderilemedi (internet bağlantısı?)"  resolving, connecting, TLS,
//                                                 proxy, sending, the send limit
//   "sunucu yanıt vermedi"                        no complete head (closed, limit)
//   "bağlantı koptu"                              any failure after the head
// A limit or status that cannot be set or read is libcurl's error alone.
base::Result<HttpHead> http_stream(const HttpRequest& request, const HttpHeadCallback& on_head,
                                   const HttpChunkSink& sink);

// One exchange with the body kept in memory: "yanıt çok büyük" (no cause)
// when it would grow beyond `max_bytes`.
base::Result<HttpResponse> http_request(std::string_view method, std::string_view url,
                                        std::string_view headers,
                                        std::optional<std::string_view> body,
                                        std::uint64_t max_bytes);
base::Result<HttpResponse> http_request(const HttpRequest& request, std::uint64_t max_bytes);

// POSTs the compact JSON text of `value` with "Content-Type:
// application/json"; answers up to 1 MiB.
base::Result<HttpResponse> http_post_json(std::string_view url, const base::Json& value);

}  // namespace tulmo::platform::net

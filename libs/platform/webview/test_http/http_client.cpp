/*
 * Wraps an httplib client bound to one local port and turns its types into plain strings, pairs
 * and results. A request returns the whole reply at once, while a stream passes each piece of the
 * body to a callback.
 */
#include "platform/webview/test_http/http_client.h"

#include <httplib.h>
#include <strings.h>

namespace tulmo::platform::testing {

struct HttpTestClient::Impl {
    // A read waits at most 20 seconds, so a silent server cannot hang a test for good.
    explicit Impl(int port) : client("127.0.0.1", port) { client.set_read_timeout(20, 0); }
    httplib::Client client;
};

bool HttpReply::has_header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        // Lengths are compared first, since strncasecmp alone would accept a mere prefix and a
        // string_view need not end in a null.
        if (k.size() == name.size() && ::strncasecmp(k.data(), name.data(), k.size()) == 0) {
            return true;
        }
    }
    return false;
}

HttpTestClient::HttpTestClient(int port) : m_impl(std::make_unique<Impl>(port)) {}

HttpTestClient::~HttpTestClient() = default;

namespace {

httplib::Headers to_headers(const HttpHeaders& h) {
    httplib::Headers out;
    for (const auto& [k, v] : h) out.emplace(k, v);
    return out;
}

}  // namespace

base::Result<HttpReply> HttpTestClient::request(const std::string& method, const std::string& path,
                                                const HttpHeaders& headers,
                                                const std::string& body) {
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = to_headers(headers);
    if (!body.empty()) {
        req.body = body;
        // JSON is only the default: a Content-Type given by the caller stays.
        if (!req.has_header("Content-Type")) req.set_header("Content-Type", "application/json");
    }
    auto res = m_impl->client.send(req);
    // Only a missing response is an error; a 404 comes back as a normal reply with that status.
    if (!res) return base::fail("istek gönderilemedi: {}", httplib::to_string(res.error()));
    HttpReply reply;
    reply.status = res->status;
    reply.body = res->body;
    for (const auto& [k, v] : res->headers) reply.headers.emplace_back(k, v);
    return reply;
}

base::Status HttpTestClient::stream(const std::string& path, const HttpHeaders& headers,
                                    const std::function<bool(std::string_view)>& on_data) {
    auto res = m_impl->client.Get(path, to_headers(headers), [&](const char* data, size_t n) {
        return on_data(std::string_view(data, n));
    });
    (void)res;  // a stream stopped by `on_data` ends as "canceled"
    return {};
}

}  // namespace tulmo::platform::testing

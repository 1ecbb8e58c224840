/*
 * Sends one request in the name of the session and returns either the parsed reply or a
 * CloudError. The method, path, sign-in and address are checked in this order, and the first
 * failure returns before anything is sent.
 */
#include "cloud/request.h"

#include <fmt/format.h>

#include "base/json_write.h"
#include "platform/net/http_client.h"
#include "platform/net/service.h"

#include "cloud/auth.h"
#include "cloud/client.h"

namespace tulmo::core::cloud {

std::expected<std::string, ApiError> server_base_url() {
    // Asked for at each call and not kept, so a changed environment takes effect with the next
    // request.
    auto base = platform::net::online_base_url();
    if (!base) {
        return std::unexpected(
            ApiError{0, "not_configured", std::string(platform::net::kServiceNotConfigured)});
    }
    return *base;
}

std::expected<std::string, ApiError> server_url_for(std::string_view path) {
    auto base = server_base_url();
    if (!base) return base;
    return *base + std::string(path);
}

CloudResult<base::Json> cloud_request(CloudSession& session, std::string_view method,
                                      std::string_view path,
                                      const std::optional<base::Json>& body) {
    if (method != "GET" && method != "POST" && method != "PATCH" && method != "DELETE") {
        return std::unexpected(base::Error("desteklenmeyen yöntem"));
    }
    if (!check_api_path(path)) {
        return std::unexpected(base::Error(fmt::format("izin verilmeyen yol: {}", path)));
    }
    // Comes before the address, so a signed-out user hears of that first, even when no service is
    // configured.
    auto headers = cloud_auth_headers(session);
    if (!headers) return std::unexpected(headers.error());
    auto url = server_url_for(path);
    if (!url) return std::unexpected(url.error());
    // Declared outside the block because the request below only gets a view of it; the text must
    // live until http_request returns.
    std::optional<std::string> text;
    if (body) {
        text = base::json_to_text(*body);
        *headers += "Content-Type: application/json\r\n";
    }
    auto reply = platform::net::http_request(
        method, *url, *headers, text ? std::optional<std::string_view>(*text) : std::nullopt,
        kCloudReplyLimit);
    if (!reply) return std::unexpected(reply.error());
    auto value = handle_api_response(session, reply->status, reply->body, *headers);
    if (!value) return std::unexpected(value.error());
    return std::move(*value);
}

std::string cloud_error_text(const CloudError& error) {
    if (const auto* api = std::get_if<ApiError>(&error)) return api->message;
    return std::get<base::Error>(error).text();
}

}  // namespace tulmo::core::cloud

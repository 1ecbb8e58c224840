#include "cloud/auth.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"

#include "cloud/client.h"

namespace tulmo::core::cloud {
namespace {

struct ServerSession {
    std::mutex mutex;
    std::optional<std::string> value;
};

// Process-wide and never destroyed, like every singleton of the core.
ServerSession& server_session() {
    static ServerSession* s = new ServerSession;
    return *s;
}

ApiError signed_out() { return ApiError{401, "signed_out", "Discord ile giriş yapman gerekiyor"}; }

ApiError reply_error(std::uint16_t status, const base::Json& reply) {
    if (reply.is_object()) {
        auto error = reply.find("error");
        if (error != reply.end() && error->is_object()) {
            auto code = error->find("code");
            auto message = error->find("message");
            if (code != error->end() && code->is_string() && message != error->end() &&
                message->is_string()) {
                return ApiError{status, code->get<std::string>(), message->get<std::string>()};
            }
            if (code != error->end() && code->is_string()) {
                return ApiError{status, code->get<std::string>(),
                                fmt::format("sunucu hatası (HTTP {})", status)};
            }
        }
    }
    return ApiError{status, "http", fmt::format("sunucu hatası (HTTP {})", status)};
}

// A 401 to the header text in use signs out, once; a 401 to an older token
// or session value (signed in again meanwhile) changes nothing.
void sign_out_if_current(CloudSession& session, std::string_view sent_headers) {
    std::lock_guard auth(session.auth_lock);
    auto current = cloud_auth_headers(session);
    if (!current || !sent_headers.starts_with(*current)) return;
    base::log_line("bulut: oturum geçersiz, çıkış yapıldı");
    save_cloud_session(session, std::nullopt);
    session.publish(cloud_status(session));
}

}  // namespace

std::optional<std::string> current_server_session() {
    auto& s = server_session();
    std::lock_guard lock(s.mutex);
    return s.value;
}

bool set_server_session(std::optional<std::string> value) {
    if (value && !is_line_safe(*value)) return false;
    auto& s = server_session();
    std::lock_guard lock(s.mutex);
    s.value = std::move(value);
    return true;
}

std::expected<std::string, ApiError> cloud_auth_headers(const CloudSession& session) {
    std::lock_guard lock(session.m_mutex);
    if (!session.m_saved || !is_line_safe(session.m_saved->token)) {
        return std::unexpected(signed_out());
    }
    std::string text = "Authorization: Bearer " + session.m_saved->token + "\r\n";
    if (auto value = current_server_session(); value && is_line_safe(*value)) {
        text += "X-Tulmo-Session: " + *value + "\r\n";
    }
    return text;
}

std::expected<base::Json, ApiError> handle_api_response(CloudSession& session, std::uint16_t status,
                                                        std::string_view body,
                                                        std::string_view sent_headers) {
    base::Json reply;  // null
    if (!body.empty()) {
        if (auto parsed = base::parse_json(body)) reply = std::move(*parsed);
    }
    if (status >= 200 && status <= 299) return reply;
    if (status == 401) sign_out_if_current(session, sent_headers);
    return std::unexpected(reply_error(status, reply));
}

}  // namespace tulmo::core::cloud

/*
 * Exchanges newline-terminated messages with the core over one local socket. The reading methods
 * all go through read_line, which keeps the bytes after the first newline in m_pending for the
 * next read and records the end of the connection in m_closed. Nothing locks these two, so a
 * client belongs to one thread at a time.
 */
#include "support/rpc_client.h"

#include <array>

#include <fmt/format.h>

#include "platform/local_socket.h"

namespace tulmo::e2e {

base::Result<RpcClient> RpcClient::connect(const std::filesystem::path& socket, int timeout_ms) {
    auto fd = platform::connect_local(socket, timeout_ms);
    if (!fd) return base::fail(std::move(fd).error().error);
    return RpcClient(std::move(*fd));
}

base::Status RpcClient::send_line(std::string_view line) {
    std::string bytes(line);
    bytes.push_back('\n');
    return send_raw(bytes);
}

base::Status RpcClient::send_raw(std::string_view bytes) {
    return platform::send_all(m_fd.get(), bytes);
}

base::Result<std::string> RpcClient::read_line(int timeout_ms) {
    // Fixed once, so a line that trickles in piece by piece cannot stretch the wait.
    const std::int64_t deadline = platform::monotonic_ms() + timeout_ms;
    std::array<char, 65536> buffer;
    for (;;) {
        // Looked at before m_closed, so lines that came ahead of the close are still handed out.
        // With "a\nb" pending this returns "a" and keeps "b" until its newline arrives.
        if (auto nl = m_pending.find('\n'); nl != std::string::npos) {
            std::string line = m_pending.substr(0, nl);
            m_pending.erase(0, nl + 1);
            return line;
        }
        if (m_closed) return base::fail("bağlantı çekirdek tarafından kapatıldı");
        const auto left = deadline - platform::monotonic_ms();
        if (left <= 0) return base::fail("zaman aşımı");
        auto n = platform::recv_some(m_fd.get(), buffer, static_cast<int>(left));
        if (!n) {
            if (n.error().kind == platform::SocketErrorKind::timed_out) {
                return base::fail("zaman aşımı");
            }
            // A reset counts as the core closing its end.
            m_closed = true;
            continue;
        }
        if (*n == 0) {
            m_closed = true;
            continue;
        }
        m_pending.append(buffer.data(), *n);
    }
}

base::Result<base::Json> RpcClient::read_json(int timeout_ms) {
    auto line = TULMO_TRY(read_line(timeout_ms));
    auto value = base::parse_json(line);
    if (!value) return base::fail(value.error().context(fmt::format("satır: {}", line)));
    return std::move(*value);
}

bool RpcClient::wait_closed(int timeout_ms) {
    const std::int64_t deadline = platform::monotonic_ms() + timeout_ms;
    for (;;) {
        const auto left = deadline - platform::monotonic_ms();
        if (left <= 0) return false;
        auto line = read_line(static_cast<int>(left));
        // read_line fails for a time-out as well; m_closed tells the two apart.
        if (!line && m_closed) return true;
        if (!line) return false;
    }
}

bool RpcClient::silent_for(int timeout_ms) {
    // Only a complete line breaks the silence; an unfinished one stays pending.
    if (m_pending.find('\n') != std::string::npos) return false;
    auto line = read_line(timeout_ms);
    if (line) {
        // Put back in front of what followed it, so the next read still gets this line first.
        m_pending = *line + "\n" + m_pending;
        return false;
    }
    return !m_closed;
}

base::Result<std::string> RpcClient::call(std::string_view method, std::string_view params_json,
                                          std::string_view id_json, int timeout_ms) {
    // The arguments go in unescaped, so params_json and id_json must already be valid JSON. The
    // next line is taken as the reply without comparing ids, so lines still unread would come back
    // first.
    TULMO_CHECK(send_line(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}","params":{}}})",
                                      id_json, method, params_json)));
    return read_line(timeout_ms);
}

base::Result<base::Json> RpcClient::call_json(std::string_view method, std::string_view params_json,
                                              int timeout_ms) {
    auto line = TULMO_TRY(call(method, params_json, "1", timeout_ms));
    auto value = base::parse_json(line);
    if (!value) return base::fail(value.error().context(fmt::format("satır: {}", line)));
    return std::move(*value);
}

}  // namespace tulmo::e2e

/*
 * Sorts accept errors into passing and final ones, thins out repeated log lines and sizes the main
 * pipe's connection limit. Both rate limiters get the time from their caller and keep the time of
 * the last line with a count of what went unlogged since.
 */
#include "ipc/accept_errors.h"

#include <utility>

#include <asio/error.hpp>
#include <fmt/format.h>

namespace tulmo::core {

bool accept_error_is_retryable(const std::error_code& ec) {
    return !(ec == asio::error::bad_descriptor || ec == asio::error::not_socket ||
             ec == asio::error::invalid_argument || ec == asio::error::operation_not_supported ||
             ec == asio::error::fault || ec == asio::error::operation_aborted);
}

std::string accept_error_text(const std::error_code& ec) { return ec.message(); }

std::optional<std::string> AcceptFailureLog::failed(const std::string& text,
                                                    Clock::time_point now) {
    if (!m_in_run) {
        m_in_run = true;
        m_last_line = now;
        m_unlogged = 0;
        return fmt::format("ipc: istemci bağlantısı: {}; yeniden deneniyor", text);
    }
    ++m_unlogged;
    // A silent failure leaves m_last_line alone, so the minute runs from the last line and a
    // steady stream of failures still gets its next line.
    if (now - m_last_line < kInterval) return std::nullopt;
    m_last_line = now;
    const std::uint64_t count = std::exchange(m_unlogged, 0);
    return fmt::format(
        "ipc: istemci bağlantısı: {}; son bir dakikada {} kez daha, yeniden deneniyor", text,
        count);
}

std::optional<std::uint64_t> MinuteTally::note(Clock::time_point now) {
    ++m_unlogged;
    // Without m_started the first call would be measured against the clock's epoch and could be
    // swallowed.
    if (m_started && now - m_last_line < std::chrono::minutes(1)) return std::nullopt;
    m_started = true;
    m_last_line = now;
    return std::exchange(m_unlogged, 0);
}

std::uint64_t main_pipe_connection_cap(std::uint64_t open_file_limit,
                                       std::uint64_t remote_connections) {
    constexpr std::uint64_t kFewest = 16;
    const std::uint64_t kept = kOwnFileReserve + remote_connections;
    // Comparing before subtracting keeps the unsigned difference from wrapping. With 4 remote
    // connections, 132 files are kept: a limit of 1024 gives 892, a limit of 140 gives 16.
    return open_file_limit > kept + kFewest ? open_file_limit - kept : kFewest;
}

}  // namespace tulmo::core

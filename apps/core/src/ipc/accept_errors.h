#pragma once

// How the accept loop tells a passing accept failure (out of descriptors or
// memory, a connection aborted before it was taken) from a listener that is
// gone for good.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace tulmo::core {

// False for a listener that can never accept again: a closed, invalid or
// non-listening descriptor.
bool accept_error_is_retryable(const std::error_code& ec);

std::string accept_error_text(const std::error_code& ec);

// Keeps a failing accept from flooding the log (it is retried every quarter
// second while descriptors are exhausted): the first failure of a run is
// logged, then one line a minute with the number since the last line.
class AcceptFailureLog {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kInterval = std::chrono::minutes(1);

    // The line to log for this failure, if any.
    std::optional<std::string> failed(const std::string& text, Clock::time_point now);
    // A connection was accepted: the next failure starts a new run.
    void accepted() { m_in_run = false; }

  private:
    bool m_in_run = false;
    Clock::time_point m_last_line{};
    std::uint64_t m_unlogged = 0;
};

// A refusal that may come thousands of times a minute (a client flooding a
// full server): the first is logged, then one line a minute at most, with
// the number since the last line.
class MinuteTally {
  public:
    using Clock = std::chrono::steady_clock;
    // The count to log now (this one and the unlogged before it), if any.
    std::optional<std::uint64_t> note(Clock::time_point now);

  private:
    bool m_started = false;
    Clock::time_point m_last_line{};
    std::uint64_t m_unlogged = 0;
};

// The most connections the main pipe serves at once under a descriptor
// limit: what the limit leaves after the core's own files (the library, the
// log, sound files, the sound server, child pipes: kOwnFileReserve) and the
// remote-control pipe's connections, but never fewer than a handful.
inline constexpr std::uint64_t kOwnFileReserve = 128;
std::uint64_t main_pipe_connection_cap(std::uint64_t open_file_limit,
                                       std::uint64_t remote_connections);

}  // namespace tulmo::core

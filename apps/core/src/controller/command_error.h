#pragma once

// The error of the Controller's operations. The pipe turns it into its
// RpcError (ipc/rpc_error.h); start-up and the hotkeys use its text.

#include <cstdint>
#include <string>
#include <variant>

#include "base/error.h"

namespace tulmo::core {

class CommandError {
  public:
    struct NotFound {
        std::int64_t sound_id = 0;
    };
    struct SpamBlocked {
        std::uint64_t retry_after_ms = 0;
    };
    struct QueueFull {};
    struct Failed {
        std::string text;
    };
    struct PlayFailed {
        std::string text;
    };
    struct Internal {
        base::Error error;
    };
    using Kind = std::variant<NotFound, SpamBlocked, QueueFull, Failed, PlayFailed, Internal>;

    static CommandError not_found(std::int64_t sound_id) { return {NotFound{sound_id}}; }
    static CommandError spam_blocked(std::uint64_t ms) { return {SpamBlocked{ms}}; }
    static CommandError queue_full() { return {QueueFull{}}; }
    static CommandError failed(std::string text) { return {Failed{std::move(text)}}; }
    static CommandError play_failed(std::string text) { return {PlayFailed{std::move(text)}}; }
    static CommandError internal(base::Error error) { return {Internal{std::move(error)}}; }

    const Kind& kind() const { return m_kind; }

  private:
    CommandError(Kind kind) : m_kind(std::move(kind)) {}
    Kind m_kind;
};

// The display text: "ses bulunamadı: #{}", "spam koruması: {:.1} sn sonra
// tekrar deneyin", "ses motoru yanıt vermiyor (komut kuyruğu dolu)", the
// failure's text, or an internal error's text with its causes.
std::string format_command_error(const CommandError& error);
// An error value whose text is the command error's (for start-up and the doctor).
base::Error playback_error_to_text(const CommandError& error);

}  // namespace tulmo::core

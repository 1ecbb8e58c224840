/*
 * Turns each kind of CommandError into one line of display text and can wrap that line in a
 * base::Error.
 */
#include "controller/command_error.h"

#include <fmt/format.h>

namespace tulmo::core {

namespace {

// Merges the lambdas into one visitor; without the using line their inherited call operators would
// be ambiguous.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

std::string format_command_error(const CommandError& error) {
    using E = CommandError;
    // No catch-all lambda: a new alternative in Kind fails to compile until it is handled here.
    return std::visit(
        Overloaded{
            [](const E::NotFound& e) { return fmt::format("ses bulunamadı: #{}", e.sound_id); },
            [](const E::SpamBlocked& e) {
                // One digit after the point, ties to even (1250 ms is "1.2").
                return fmt::format("spam koruması: {:.1f} sn sonra tekrar deneyin",
                                   static_cast<double>(e.retry_after_ms) / 1000.0);
            },
            [](const E::QueueFull&) {
                // std::visit needs the same return type from every lambda; a bare literal would
                // give const char*.
                return std::string("ses motoru yanıt vermiyor (komut kuyruğu dolu)");
            },
            [](const E::Failed& e) { return e.text; },
            [](const E::PlayFailed& e) { return e.text; },
            [](const E::Internal& e) { return e.error.text(); },
        },
        error.kind());
}

// Only the text survives; callers can no longer tell the kind.
base::Error playback_error_to_text(const CommandError& error) {
    return base::Error(format_command_error(error));
}

}  // namespace tulmo::core

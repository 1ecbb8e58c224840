#include "input/typing.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/unicode.h"

#include "input/desktop.h"
#include "input/foreground.h"

namespace tulmo::core {

namespace {

// Long enough for a user to let go of a shortcut's keys.
constexpr std::int64_t kModifierWaitMs = 1500;
constexpr int kModifierPollMs = 30;
// Batches small and paced so the receiving program keeps up with the
// events; one batch is one call to the system.
constexpr std::size_t kBatchChars = 48;
constexpr int kBatchPauseMs = 8;

// Ctrl, Alt, Shift and both Windows keys.
constexpr std::uint16_t kWatchedModifiers[] = {0x11, 0x12, 0x10, 0x5B, 0x5C};

bool modifier_held(platform::KeyTyper& typer) {
    for (auto vk : kWatchedModifiers) {
        if (typer.key_down(vk)) return true;
    }
    return false;
}

std::optional<std::uint64_t> foreground_id() {
    auto source = desktop_services().foreground();
    if (!source) return std::nullopt;
    auto fg = source->foreground();
    if (!fg) return std::nullopt;
    return fg->id;
}

TypingTime real_time() {
    return {base::monotonic_ms,
            [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
}

}  // namespace

std::u32string clean_typed_text(std::string_view text) {
    std::u32string out;
    auto decoded = base::decode_utf8(base::sanitize_utf8(text));
    if (!decoded) return out;
    for (char32_t c : *decoded) {
        if (c == U'\t' || c == U'\n' || c == U'\r') {
            out.push_back(U' ');
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            continue;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

base::Status type_text_into_focus(std::string_view text) {
    return type_text_into_focus(text, real_time());
}

base::Status type_text_into_focus(std::string_view text, const TypingTime& time) {
    auto typer = desktop_services().typer();
    if (typer) {
        const std::int64_t start = time.now_ms();
        while (modifier_held(**typer) && time.now_ms() - start < kModifierWaitMs) {
            time.sleep_ms(kModifierPollMs);
        }
        if (modifier_held(**typer)) return base::fail("Ctrl/Alt/Shift basılı kaldı");
    }
    const auto window = foreground_id();
    if (!focused_text_input()) return base::fail("odakta yazı kutusu yok");
    const std::u32string clean = clean_typed_text(text);
    if (!typer && !clean.empty()) {
        // A field has the focus, but the system takes no injected keys (no
        // XTest, no spare keycode): nothing of the batch was taken.
        const std::size_t sent = 2 * std::min(clean.size(), kBatchChars);
        return base::fail(base::Error(fmt::format("X sunucusu yazmayı engelledi (0/{})", sent),
                                      typer.error().text()));
    }
    for (std::size_t at = 0; at < clean.size(); at += kBatchChars) {
        if (foreground_id() != window || !focused_text_input()) {
            return base::fail("yazarken odak değişti");
        }
        std::u32string_view batch = std::u32string_view(clean).substr(at, kBatchChars);
        const std::size_t sent = 2 * batch.size();
        const std::size_t taken = (*typer)->type_batch(batch);
        if (taken != sent) return base::fail("X sunucusu yazmayı engelledi ({}/{})", taken, sent);
        time.sleep_ms(kBatchPauseMs);
    }
    return {};
}

}  // namespace tulmo::core

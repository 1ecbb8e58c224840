#pragma once

// Typing text into the focused field of another program (dictation, the
// translator's chat output): the text goes out as key events that carry
// their characters (no keyboard layout involved), in batches, and only into
// a writable text field that stays in front while it is typed.
//
// On X11 a batch is at most 48 characters (Unicode scalar values, where
// Windows counts UTF-16 units): each character is one key, a down and an up
// event, so an emoji is two events, not four. The batch's events count as
// taken when XTest queued them and the server reported no error for them;
// fewer taken than sent stops the typing.

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.h"

namespace tulmo::core {

// Returns success or one of the errors "Ctrl/Alt/Shift basılı kaldı",
// "odakta yazı kutusu yok", "yazarken odak değişti",
// "X sunucusu yazmayı engelledi ({}/{})". Blocks the calling thread while it
// types. Nothing is logged, retried or undone.
base::Status type_text_into_focus(std::string_view text);

// The clock and the sleep it waits with (tests make them instant).
struct TypingTime {
    std::function<std::int64_t()> now_ms;
    std::function<void(int ms)> sleep_ms;
};
base::Status type_text_into_focus(std::string_view text, const TypingTime& time);

// The text as it is typed: tab, line feed and carriage return become one
// blank each; other characters below U+0020 and U+007F..U+009F are dropped;
// ill-formed UTF-8 becomes U+FFFD.
std::u32string clean_typed_text(std::string_view text);

}  // namespace tulmo::core

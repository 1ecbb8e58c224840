#pragma once

// Text on the desktop's clipboard: X11's CLIPBOARD selection.
//
// One thread, "tulmo-clipboard", started at the first call and never ended,
// owns its own X connection and an unmapped window that holds the selection.
// Callers hand it requests and wait for their own answer, so any thread may
// call these (never an audio thread): a read waits at most about 300 ms for
// another program. A lost X server only drops the connection; the next call
// opens a new one.
//
// An X selection lives only as long as its owner: a written text is kept
// while the process runs, and `clipboard_hand_off` gives it to a clipboard
// manager (when one runs) before the process ends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tulmo::platform {

// At most this much of another program's text is read (one property or the
// incremental chunks together); the rest is left unread.
inline constexpr std::size_t kClipboardReadCap = 4 * 1024 * 1024;

// The clipboard's text, valid UTF-8 (cut at the first NUL); empty when the
// clipboard holds no text (nothing, an image, files).
base::Result<std::string> clipboard_read_text();

// Puts `text` on the clipboard in place of what was there.
base::Status clipboard_write_text(std::string_view text);

// A counter that rises each time the clipboard gets a new owner (another
// program's copy or ours); 0 when there is no display.
std::uint64_t clipboard_sequence_number();

// Hands the text this process owns to the running clipboard manager (the
// CLIPBOARD_MANAGER selection and its SAVE_TARGETS), waiting at most 500 ms.
// Nothing when the process owns no text, there is no manager or no display.
void clipboard_hand_off();

}  // namespace tulmo::platform

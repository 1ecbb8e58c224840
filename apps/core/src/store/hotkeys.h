#pragma once

// Sound hotkeys and play statistics. A hotkey is stored as the text the
// hotkey formatter writes (modifiers, then the key, joined by "+"), unique
// over the library; equal hotkeys always have equal texts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/hotkey.h"
#include "store/db.h"

namespace tulmo::core {

// Gives the sound the formatted hotkey text, or takes its hotkey away
// (nothing). A text that another sound holds is refused with
// "{} zaten "{}" (#{}) sesine atanmış" and nothing is written.
Status assign_hotkey_text(const Library& lib, std::int64_t id,
                          std::optional<std::string_view> text);
// Gives the sound a hotkey (stored as its formatted text) or takes its
// hotkey away.
Status assign_hotkey(const Library& lib, std::int64_t id, const std::optional<Hotkey>& hotkey);
// Every bound hotkey with its sound; a stored text that does not parse is
// left out and logged.
Result<std::vector<std::pair<Hotkey, std::int64_t>>> list_hotkeys(const Library& lib);

// Every bound hotkey text with its sound, in the order SQLite yields them.
Result<std::vector<std::pair<std::string, std::int64_t>>> list_hotkey_texts(const Library& lib);
// A play to count: the sound and when it started (Unix milliseconds).
struct PlayCount {
    std::int64_t sound_id = 0;
    std::int64_t played_ms = 0;
};
// Adds each play to its sound (count and last play) in one transaction; a
// sound that no longer exists is no error. Not inside an open transaction.
Status count_plays(const Library& lib, std::span<const PlayCount> plays);
// One more play, now.
Status count_play(const Library& lib, std::int64_t id);
// Folds the play counts, last play, favourite flag, category and (when the
// kept sound has none) the hotkey of `ids` into `keep`; all or nothing.
Status merge_sound_stats(const Library& lib, std::int64_t keep,
                         const std::vector<std::int64_t>& ids);

}  // namespace tulmo::core

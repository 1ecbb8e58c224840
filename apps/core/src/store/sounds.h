#pragma once

// Statements on the sounds table that read whole sounds, add a sound from an
// analysed file, point a sound at another file and change one attribute.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/audio.h"

#include "store/db.h"
#include "store/records.h"
#include "store/sound_store.h"

namespace tulmo::core {

// The 30 result columns of every whole-sound read, in the mapper's order.
extern const std::string_view kSoundColumns;

// How a whole-sound read takes a text column whose value is not text (a
// BLOB, or bytes that are not UTF-8), which only a damaged or hand-made
// database holds. `mend`: read as text with U+FFFD in place of the bad bytes
// (logged once per sound and column), so one such row never hides the sound
// or the library; the stored value is left as it is. `strict`: the row is
// refused, for checking a backup before it replaces the library.
enum class TextRule { mend, strict };

// The text columns of one sound row (any statement over the sounds table),
// read by the rule.
struct SoundTexts {
    const Stmt& r;
    TextRule rule;
    std::int64_t id;

    Result<std::string> text(int i) const;
    Result<std::optional<std::string>> opt_text(int i) const;

  private:
    std::optional<std::string> mended(int i) const;
};

// One row selected with kSoundColumns → Sound; works out `missing` from the
// file system.
Result<Sound> map_sound_row(const Stmt& row, TextRule rule = TextRule::mend);

Result<std::optional<Sound>> get_sound(const Library& lib, std::int64_t id);
// Ordered by sort, then id. With `mend`, a row that still cannot be read (a
// number stored as text, say) is left out with a log line instead of failing
// the list; with `strict` its error, naming the sound, is the result.
Result<std::vector<Sound>> list_sounds(const Library& lib, TextRule rule = TextRule::mend);
// Compares paths case-insensitively (ASCII letters only); the first match.
Result<std::optional<Sound>> find_sound_by_path(const Library& lib, std::string_view path);
Result<std::optional<Sound>> find_sound_by_remote_id(const Library& lib,
                                                     std::string_view remote_id);
Result<std::vector<SoundHashRow>> list_sound_hashes(const Library& lib);

// The duration stored for decoded audio: frames / rate × 1000, rounded.
std::int64_t duration_ms_of(const engine::DecodedAudio& audio);

// Adds the analysed file; a sound that already has the path is returned with
// no audio and nothing is inserted.
Result<std::pair<Sound, std::optional<engine::DecodedAudio>>> insert_sound(const Library& lib,
                                                                           SoundFileInfo info);
// Points the sound at a new file and forgets its transcript.
Status replace_sound_file_row(const Library& lib, std::int64_t id, const SoundFileInfo& info);
Status set_sound_path(const Library& lib, std::int64_t id, std::string_view path);
Status set_sound_name(const Library& lib, std::int64_t id, std::string_view name);
Status set_sound_volume(const Library& lib, std::int64_t id, double volume);
// Stores the target's word, or NULL for a sound without its own target.
Status set_sound_target(const Library& lib, std::int64_t id, std::optional<PlayTarget> target);
// Clamps the effects and stores NULL when they are neutral (within the
// single-precision thresholds below), else their stored text.
bool effects_are_neutral(const engine::Effects& e);
Status set_sound_effects(const Library& lib, std::int64_t id, const engine::Effects& effects);
Status set_sound_category(const Library& lib, std::int64_t id,
                          std::optional<std::int64_t> category_id);
Status set_sound_favorite(const Library& lib, std::int64_t id, bool favorite);
Status set_sound_looped(const Library& lib, std::int64_t id, bool looped);
Status mark_sound_trimmed(const Library& lib, std::int64_t id);
Status set_sound_origin_if_unset(const Library& lib, std::int64_t id, std::string_view origin);
Result<std::int64_t> set_origin_by_hash(const Library& lib, std::string_view hash,
                                        std::string_view origin);

// "ses bulunamadı: #{}".
std::string sound_not_found(std::int64_t id);

}  // namespace tulmo::core

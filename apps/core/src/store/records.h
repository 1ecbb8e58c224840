#pragma once

// The records the library reads from library.db, their pipe forms, the layer
// list reader, and the routines that turn a trashed sound's saved row back
// into an INSERT.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "engine/effects.h"

#include "settings/enums.h"

namespace tulmo::core {

using Json = base::Json;

// One library sound: its sounds row, its layer count and whether its file is
// missing (worked out at every read). A snapshot; never written back whole.
struct Sound {
    std::int64_t id = 0;
    std::string name;
    std::string path;
    std::int64_t duration_ms = 0;
    std::optional<double> lufs;
    double true_peak = 0;
    double volume = 1;
    std::optional<std::int64_t> category_id;
    std::optional<std::string> hotkey;
    std::int64_t play_count = 0;
    std::int64_t added_ms = 0;
    std::optional<std::int64_t> last_played_ms;
    bool trimmed = false;
    std::optional<std::string> origin;
    // The sound's own output; a stored text that is not one of the words
    // "both", "mic" and "speaker" (compared exactly) reads as absent.
    std::optional<PlayTarget> target;
    // The clip effects: the neutral record for NULL or an unreadable stored
    // text.
    engine::Effects effects = engine::kNeutralEffects;
    std::optional<std::string> transcript;
    std::optional<std::string> transcript_lang;
    std::optional<std::string> transcript_state;
    std::optional<std::string> pack_id;
    std::optional<std::string> remote_id;
    bool missing = false;
    bool favorite = false;
    std::int64_t file_size = 0;
    std::int64_t source_rate = 0;
    std::int64_t source_channels = 0;
    bool looped = false;
    std::optional<std::string> kind;
    bool kind_sure = false;
    bool kind_user = false;
    std::int64_t layers = 0;
};

// `s` without Unicode white space (the White_Space property) at either end.
std::string_view trim_white_space(std::string_view s);

// The target a stored word names, when it is one of the three (exactly).
std::optional<PlayTarget> target_from_word(std::string_view stored);
// The stored word of a target: "both", "mic" or "speaker".
std::string target_word(PlayTarget target);

struct Category {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> color;
    std::optional<std::int64_t> parent_id;
    bool operator==(const Category&) const = default;
};

// One separate track kept beside a recording's mixed file.
struct Layer {
    std::int64_t idx = 0;
    std::string kind;  // "output" or "mic"
    std::string path;
    double gain_db = 0;
    bool muted = false;
    bool operator==(const Layer&) const = default;
};

struct TrashEntry {
    std::int64_t id = 0;
    std::string name;
    std::int64_t deleted_ms = 0;
    std::int64_t duration_ms = 0;
    bool restorable = false;
};

struct CloudPack {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::string owner_name;
    std::optional<std::string> owner_avatar;
    std::optional<std::string> cover_url;
    bool collab = false;
    bool mine = false;
    std::int64_t sounds = 0;
    std::int64_t updated_ms = 0;
    std::int64_t synced_ms = 0;
    std::int64_t local_sounds = 0;
};

struct SoundHashRow {
    std::int64_t id = 0;
    std::string path;
    std::string hash;
};

struct SoundFileRow {
    std::int64_t id = 0;
    std::string name;
    std::string path;
    std::string hash;
    std::int64_t file_size = 0;
};

struct SoundPathRow {
    std::int64_t id = 0;
    std::string path;
    bool operator==(const SoundPathRow&) const = default;
};

struct PackSoundRow {
    std::int64_t id = 0;
    std::string hash;
};

struct SchemaObjectRow {
    std::string type;  // "trigger" or "view"
    std::string name;
};

// --- JSON forms (every key present, absent values null, non-finite floats
// null; objects keep their keys sorted) ---

// The pipe form of a sound: all thirty-one keys, always present, sorted.
Json sound_to_json(const Sound& s);
// The pipe form of a list of sounds as compact text, written straight from
// the records: the same text as the tree of sound_to_json, without the tree.
std::string sounds_json_text(const std::vector<Sound>& sounds);

Json category_to_json(const Category& c);
Json layer_list_to_json(const std::vector<Layer>& layers);
Json trash_list_to_json(const std::vector<TrashEntry>& entries);
Json cloud_pack_to_json(const CloudPack& p);

// The text between double quotes, with quotes, backslashes and control
// characters escaped by a backslash (as messages and log lines show names).
std::string debug_quoted(std::string_view s);

// Compact JSON text, as the system's JSON writer writes it.
std::string compact_json_text(const Json& v);

// Reads a layer list: an array of objects {idx, kind, path, gain_db, muted}
// (all required, other keys skipped) or of five-element arrays in that order.
base::Result<std::vector<Layer>> decode_layer_list(const Json& value);

// --- Putting a saved row back ---

// A statement value: NULL, INTEGER, REAL or TEXT.
using RestoreValue = std::variant<std::monostate, std::int64_t, double, std::string>;
using RestorePair = std::pair<std::string, RestoreValue>;

// The members of the saved object whose keys are current column names
// (exactly), in the object's key order, each turned into a statement value.
std::vector<RestorePair> collect_restore_values(const Json& saved,
                                                const std::vector<std::string>& columns);
// Each column name between double quotes (names come from the table itself).
std::vector<std::string> quote_column_names(const std::vector<RestorePair>& pairs);
// "?1" .. "?n".
std::vector<std::string> numbered_placeholders(std::size_t n);

}  // namespace tulmo::core

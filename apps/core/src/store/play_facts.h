#pragma once

// What a play reads of a sound's record, kept in memory between plays, so
// that playing a sound again reads neither the database nor the file system.
//
// What is held stays valid while the connection it was read from has changed
// no row: any insert, update or delete through it (SQLite counts them,
// trigger and foreign-key changes included) lets everything go, except the
// play counts' own updates (count_plays), which change nothing held. The
// core is the library's only writer; a change another connection commits
// all the same (someone's sqlite3 on the file) is caught by
// recheck_play_facts, which the maintenance tick runs eight times a second.
// Nothing is held from inside an open transaction, which might still be
// rolled back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "store/db.h"
#include "store/records.h"

namespace tulmo::core {

struct SoundPlayFacts {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> remote_id;
    std::optional<PlayTarget> target;
    double volume = 1;
    std::optional<double> lufs;
    double true_peak = 0;
    bool looped = false;
};

// At most this many sounds are held; one more starts over empty.
inline constexpr std::size_t kHeldPlayFacts = 4096;

class PlayFactsCache;
std::shared_ptr<PlayFactsCache> play_facts_cache_new();

// The facts of sound `id` when they are held and still valid; never touches
// the database. Null when not held (or the library keeps none).
const SoundPlayFacts* held_play_facts(const Library& lib, std::int64_t id);

// The held facts, else the sound's row read (and held, outside a
// transaction); nothing when the sound does not exist.
Result<std::optional<SoundPlayFacts>> play_facts(const Library& lib, std::int64_t id);

// Around a write that changes no held field: take the mark before it and
// keep after it, and what was valid before stays valid.
struct PlayFactsMark {
    bool valid = false;
};
PlayFactsMark play_facts_mark(const Library& lib);
void keep_play_facts(const Library& lib, PlayFactsMark mark);

// Lets everything go when another connection committed a change since the
// facts began to be held (PRAGMA data_version). A short read; never on the
// pipe's I/O thread.
void recheck_play_facts(const Library& lib);

// How many sounds are held and valid (for tests).
std::size_t held_play_facts_count(const Library& lib);

}  // namespace tulmo::core

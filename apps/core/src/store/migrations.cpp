/*
 * SQL text that grows the library's schema step by step around the sounds table. With foreign keys
 * enforced, a sound's category and pack references fall back to NULL when the parent row goes,
 * while pack_skips and sound_layers declare no foreign key, so deleting a pack or a sound leaves
 * their rows to be removed by separate statements. Later steps lean on columns from earlier ones,
 * as step 16 reads the kind_user that step 15 adds, so they work only in order. Nothing here runs
 * the text or sets user_version.
 */
#include "store/migrations.h"

namespace tulmo::core {

// Several entries hold more than one statement, so whatever runs them has to go on past the first
// one. The comma between entries matters: without it two neighbouring literals join into one
// string and the last element is left empty. A new step changes the count here and in the header.
// Columns added as NOT NULL carry a default because SQLite demands it, and existing rows then show
// that value. Steps 2, 16 and 18 rewrite rows: a sound named "zil (kırpık)" gets trimmed = 1, and
// a kind with kind_user = 1 survives step 16.
const std::array<std::string, 19> kLibraryMigrations = {
    // 1
    "CREATE TABLE categories ("
    "id INTEGER PRIMARY KEY, "
    "name TEXT NOT NULL UNIQUE, "
    "sort INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE sounds ("
    "id INTEGER PRIMARY KEY, "
    "path TEXT NOT NULL UNIQUE, "
    "name TEXT NOT NULL, "
    "hash TEXT NOT NULL, "
    "file_size INTEGER NOT NULL, "
    "duration_ms INTEGER NOT NULL, "
    "source_rate INTEGER NOT NULL, "
    "source_channels INTEGER NOT NULL, "
    "lufs REAL, "
    "true_peak REAL NOT NULL, "
    "volume REAL NOT NULL DEFAULT 1.0, "
    "category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL, "
    "hotkey TEXT UNIQUE, "
    "play_count INTEGER NOT NULL DEFAULT 0, "
    "last_played_ms INTEGER, "
    "added_ms INTEGER NOT NULL, "
    "sort INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX sounds_hash ON sounds(hash);"
    "CREATE TABLE settings ("
    "key TEXT PRIMARY KEY, "
    "value TEXT NOT NULL);",
    // 2
    "ALTER TABLE sounds ADD COLUMN trimmed INTEGER NOT NULL DEFAULT 0;"
    "UPDATE sounds SET trimmed = 1 WHERE name LIKE '%(kırpık)%' OR path LIKE '%(kırpık)%';",
    // 3
    "ALTER TABLE sounds ADD COLUMN origin TEXT;",
    // 4
    "ALTER TABLE sounds ADD COLUMN target TEXT;",
    // 5
    "ALTER TABLE sounds ADD COLUMN effects TEXT;",
    // 6
    "ALTER TABLE sounds ADD COLUMN transcript TEXT;"
    "ALTER TABLE sounds ADD COLUMN transcript_segments TEXT;"
    "ALTER TABLE sounds ADD COLUMN transcript_lang TEXT;"
    "ALTER TABLE sounds ADD COLUMN transcript_state TEXT;"
    "ALTER TABLE sounds ADD COLUMN transcript_ms INTEGER;",
    // 7
    "CREATE TABLE packs ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "description TEXT, "
    "owner_name TEXT NOT NULL, "
    "owner_avatar TEXT, "
    "cover_url TEXT, "
    "collab INTEGER NOT NULL DEFAULT 0, "
    "mine INTEGER NOT NULL DEFAULT 0, "
    "sounds INTEGER NOT NULL DEFAULT 0, "
    "updated_ms INTEGER NOT NULL DEFAULT 0, "
    "synced_ms INTEGER NOT NULL DEFAULT 0, "
    "sort INTEGER NOT NULL DEFAULT 0);"
    "ALTER TABLE sounds ADD COLUMN pack_id TEXT REFERENCES packs(id) ON DELETE SET NULL;"
    "CREATE INDEX sounds_pack ON sounds(pack_id);",
    // 8
    "ALTER TABLE sounds ADD COLUMN remote_id TEXT;"
    "CREATE INDEX sounds_remote ON sounds(remote_id);",
    // 9
    "CREATE TABLE pack_skips ("
    "pack_id TEXT NOT NULL, "
    "remote_id TEXT NOT NULL, "
    "PRIMARY KEY (pack_id, remote_id));",
    // 10
    "ALTER TABLE sounds ADD COLUMN favorite INTEGER NOT NULL DEFAULT 0;",
    // 11
    "ALTER TABLE categories ADD COLUMN color TEXT;",
    // 12
    "ALTER TABLE sounds ADD COLUMN looped INTEGER NOT NULL DEFAULT 0;",
    // 13
    "ALTER TABLE categories ADD COLUMN parent_id INTEGER REFERENCES categories(id) ON DELETE SET "
    "NULL;",
    // 14
    "CREATE TABLE trash ("
    "id INTEGER PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "path TEXT NOT NULL, "
    "deleted_ms INTEGER NOT NULL, "
    "row TEXT NOT NULL);",
    // 15
    "ALTER TABLE sounds ADD COLUMN kind TEXT;"
    "ALTER TABLE sounds ADD COLUMN kind_sure INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE sounds ADD COLUMN kind_user INTEGER NOT NULL DEFAULT 0;",
    // 16
    "UPDATE sounds SET kind = NULL, kind_sure = 0 WHERE kind_user = 0;",
    // 17
    "ALTER TABLE sounds ADD COLUMN transcript_words TEXT;",
    // 18
    "UPDATE sounds SET transcript_words = NULL;",
    // 19
    "CREATE TABLE sound_layers ("
    "sound_id INTEGER NOT NULL, "
    "idx INTEGER NOT NULL, "
    "kind TEXT NOT NULL, "
    "path TEXT NOT NULL, "
    "gain_db REAL NOT NULL DEFAULT 0, "
    "muted INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (sound_id, idx));",
};

}  // namespace tulmo::core

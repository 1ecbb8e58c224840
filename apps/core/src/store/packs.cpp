/*
 * Keeps the local record of packs and ties sounds to them. A pack is stored by upsert_pack and
 * read back by list_packs, while sounds join or leave through their pack_id and remote_id columns.
 * The pack_skips table is shared state: it feeds the count in list_packs, answers
 * is_pack_sound_skipped, and is cleared by delete_pack and set_sound_remote_id. No function here
 * begins a transaction, so a caller that wants several statements to take effect together opens
 * one around the call.
 */
#include "store/packs.h"

#include "base/clock.h"

namespace tulmo::core {

// Updates in place on a known id instead of replacing the row: a replace would delete it first,
// losing sort and, with foreign keys enforced, unlinking its sounds. Both halves share the
// numbered parameters; synced_ms and local_sounds of the argument are not read.
Status upsert_pack(const Library& lib, const CloudPack& p) {
    TULMO_CHECK(execute(
        lib.db(),
        "INSERT INTO packs (id, name, description, owner_name, owner_avatar, cover_url, collab, "
        "mine, sounds, updated_ms, synced_ms)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)\n"
        "ON CONFLICT(id) DO UPDATE SET name = ?2, description = ?3, owner_name = ?4, "
        "owner_avatar = ?5,\n"
        "cover_url = ?6, collab = ?7, mine = ?8, sounds = ?9, updated_ms = ?10, synced_ms = ?11",
        {p.id, p.name, p.description, p.owner_name, p.owner_avatar, p.cover_url, flag(p.collab),
         flag(p.mine), p.sounds, p.updated_ms, base::now_ms()}));
    return {};
}

namespace {

// Column numbers follow the SELECT in list_packs, so the two change together. The first column
// that cannot be read fails the whole record, which list_packs then leaves out.
Result<CloudPack> read_pack(const Stmt& s) {
    CloudPack p;
    p.id = TULMO_TRY(s.get_text(0));
    p.name = TULMO_TRY(s.get_text(1));
    p.description = TULMO_TRY(s.get_opt_text(2));
    p.owner_name = TULMO_TRY(s.get_text(3));
    p.owner_avatar = TULMO_TRY(s.get_opt_text(4));
    p.cover_url = TULMO_TRY(s.get_opt_text(5));
    p.collab = TULMO_TRY(s.get_flag(6));
    p.mine = TULMO_TRY(s.get_flag(7));
    p.sounds = TULMO_TRY(s.get_int(8));
    p.updated_ms = TULMO_TRY(s.get_int(9));
    p.synced_ms = TULMO_TRY(s.get_int(10));
    p.local_sounds = TULMO_TRY(s.get_int(11));
    return p;
}

}  // namespace

Result<std::vector<CloudPack>> list_packs(const Library& lib) {
    // Column 11 adds linked sounds and skipped ones, so deleted sounds still count as dealt with:
    // 7 linked and 3 skipped give local_sounds = 10.
    auto s = TULMO_TRY(Stmt::prepare(
        lib.db(),
        "SELECT p.id, p.name, p.description, p.owner_name, p.owner_avatar, p.cover_url, p.collab, "
        "p.mine,\n"
        "p.sounds, p.updated_ms, p.synced_ms,\n"
        "(SELECT COUNT(*) FROM sounds s WHERE s.pack_id = p.id) + (SELECT COUNT(*) FROM "
        "pack_skips k WHERE k.pack_id = p.id)\n"
        "FROM packs p ORDER BY p.sort, p.name COLLATE NOCASE"));
    std::vector<CloudPack> out;
    for (;;) {
        auto row = s.step();
        if (!row || !*row) break;  // a failing step ends the list
        if (auto p = read_pack(s)) out.push_back(std::move(*p));
    }
    return out;
}

Result<std::vector<std::string>> delete_pack(const Library& lib, std::string_view pack_id) {
    std::vector<std::string> paths;
    // The paths are read first because the update below clears the pack_id they are found by. The
    // statement lives only inside this block, so the read is over before the writes start.
    if (auto s = Stmt::prepare_only(lib.db(), "SELECT path FROM sounds WHERE pack_id = ?1")) {
        TULMO_CHECK(s->bind(1, pack_id));
        for (;;) {
            auto row = s->step();
            if (!row || !*row) break;
            if (auto p = s->get_text(0)) paths.push_back(std::move(*p));
        }
    }
    // Unlinks explicitly, so the result does not depend on foreign key enforcement, which SQLite
    // sets per connection. The sound rows themselves stay.
    TULMO_CHECK(
        execute(lib.db(), "UPDATE sounds SET pack_id = NULL WHERE pack_id = ?1", {pack_id}));
    TULMO_CHECK(execute(lib.db(), "DELETE FROM pack_skips WHERE pack_id = ?1", {pack_id}));
    TULMO_CHECK(execute(lib.db(), "DELETE FROM packs WHERE id = ?1", {pack_id}));
    return paths;
}

bool is_pack_sound_skipped(const Library& lib, std::string_view pack_id,
                           std::string_view remote_id) {
    auto s =
        Stmt::prepare(lib.db(), "SELECT 1 FROM pack_skips WHERE pack_id = ?1 AND remote_id = ?2",
                      {pack_id, remote_id});
    if (!s) return false;
    auto row = s->step();
    // The first test is whether the step worked, the second whether it found a row; the primary
    // key allows at most one.
    return row && *row;
}

Result<std::vector<PackSoundRow>> pack_sound_hashes(const Library& lib, std::string_view pack_id) {
    auto s = TULMO_TRY(
        Stmt::prepare(lib.db(), "SELECT id, hash FROM sounds WHERE pack_id = ?1", {pack_id}));
    std::vector<PackSoundRow> out;
    for (;;) {
        auto row = s.step();
        if (!row || !*row) break;
        auto id = s.get_int(0);
        auto hash = s.get_text(1);
        // Hashes are not unique in sounds, so the same hash can appear under several ids.
        if (id && hash) out.push_back(PackSoundRow{*id, std::move(*hash)});
    }
    return out;
}

// Without a pack_id the sound is unlinked. An id that matches no sound changes nothing and is
// still a success.
Status set_sound_pack(const Library& lib, std::int64_t sound_id,
                      std::optional<std::string_view> pack_id) {
    TULMO_CHECK(
        execute(lib.db(), "UPDATE sounds SET pack_id = ?1 WHERE id = ?2", {pack_id, sound_id}));
    return {};
}

Status set_sound_remote_id(const Library& lib, std::int64_t sound_id,
                           std::optional<std::string_view> remote_id) {
    TULMO_CHECK(
        execute(lib.db(), "UPDATE sounds SET remote_id = ?1 WHERE id = ?2", {remote_id, sound_id}));
    // Dropping the skip keeps list_packs from counting one sound twice, once as linked and once as
    // skipped. Clearing the remote id leaves skips alone.
    if (remote_id) {
        TULMO_CHECK(execute(lib.db(), "DELETE FROM pack_skips WHERE remote_id = ?1", {*remote_id}));
    }
    return {};
}

}  // namespace tulmo::core

/*
 * Keeps hotkeys and play statistics in columns of the sounds table. Typed hotkeys pass through
 * format_hotkey on the way in and parse_hotkey on the way out, on top of functions that handle
 * plain text. Plays are counted in batches, and a merge folds several sounds into one; both run in
 * a transaction, so a failure part way leaves no half-written result.
 */
#include "store/hotkeys.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/log.h"

#include "store/play_facts.h"
#include "store/sounds.h"

namespace tulmo::core {

Status assign_hotkey_text(const Library& lib, std::int64_t id,
                          std::optional<std::string_view> text) {
    if (text) {
        // The lookup exists to name the holder in the message. Leaving out the sound's own id lets
        // it be given the hotkey it already has.
        auto s = TULMO_TRY(Stmt::prepare(
            lib.db(), "SELECT id, name FROM sounds WHERE hotkey = ?1 AND id != ?2", {*text, id}));
        if (TULMO_TRY(s.step())) {
            std::int64_t other = TULMO_TRY(s.get_int(0));
            std::string name = TULMO_TRY(s.get_text(1));
            return base::fail("{} zaten \"{}\" (#{}) sesine atanmış", *text, name, other);
        }
    }
    // An empty `text` is bound as NULL, which clears the hotkey. An id without a row updates
    // nothing, and expect_one_row turns that into the not-found error.
    return expect_one_row(
        execute(lib.db(), "UPDATE sounds SET hotkey = ?1 WHERE id = ?2", {text, id}),
        sound_not_found(id));
}

Status assign_hotkey(const Library& lib, std::int64_t id, const std::optional<Hotkey>& hotkey) {
    std::optional<std::string> text;
    if (hotkey) text = format_hotkey(*hotkey);
    return assign_hotkey_text(lib, id, text);
}

Result<std::vector<std::pair<Hotkey, std::int64_t>>> list_hotkeys(const Library& lib) {
    std::vector<std::pair<Hotkey, std::int64_t>> out;
    for (auto& [text, id] : TULMO_TRY(list_hotkey_texts(lib))) {
        auto hotkey = parse_hotkey(text);
        // One unreadable row must not cost the caller all the other hotkeys, so it is logged and
        // passed over.
        if (!hotkey) {
            base::logf("kütüphane: #{} kısayolu okunamadı ({}), yok sayıldı", id,
                       hotkey.error().text());
            continue;
        }
        out.emplace_back(*hotkey, id);
    }
    return out;
}

Result<std::vector<std::pair<std::string, std::int64_t>>> list_hotkey_texts(const Library& lib) {
    auto s = TULMO_TRY(
        Stmt::prepare(lib.db(), "SELECT hotkey, id FROM sounds WHERE hotkey IS NOT NULL"));
    std::vector<std::pair<std::string, std::int64_t>> out;
    while (TULMO_TRY(s.step())) {
        std::string text = TULMO_TRY(s.get_text(0));
        std::int64_t id = TULMO_TRY(s.get_int(1));
        out.emplace_back(std::move(text), id);
    }
    return out;
}

Status count_plays(const Library& lib, std::span<const PlayCount> plays) {
    if (plays.empty()) return {};
    // Counts are written to the log without waiting for the disk (synchronous
    // NORMAL, for this transaction only). They are on disk at the next commit
    // that flushes, or when the library closes; a killed process still keeps
    // them, only a power loss within that window could drop them, never
    // corrupt the file. SQLite refuses the change inside a transaction.
    auto level = TULMO_TRY(Stmt::prepare(lib.db(), "PRAGMA synchronous"));
    const std::int64_t before = TULMO_TRY(level.step()) ? TULMO_TRY(level.get_int(0)) : 2;
    level = Stmt();
    TULMO_CHECK(execute(lib.db(), "PRAGMA synchronous = NORMAL"));
    // Counts are nothing a play reads: what plays hold stays valid.
    const PlayFactsMark held = play_facts_mark(lib);
    // The result is kept rather than returned at once, because the steps after the transaction
    // must also run when it failed. An early return here would leave the connection at NORMAL.
    auto written = in_transaction(lib.db(), [&]() -> Status {
        for (const PlayCount& p : plays) {
            TULMO_CHECK(execute_kept(lib,
                                     "UPDATE sounds SET play_count = play_count + 1, "
                                     "last_played_ms = ?1 WHERE id = ?2",
                                     {p.played_ms, p.sound_id}));
        }
        return {};
    });
    keep_play_facts(lib, held);
    auto back = execute(lib.db(), fmt::format("PRAGMA synchronous = {}", before));
    // When both failed, the caller hears of the write's error first.
    TULMO_CHECK(written);
    TULMO_CHECK(back);
    return {};
}

Status count_play(const Library& lib, std::int64_t id) {
    const PlayCount play{id, base::now_ms()};
    return count_plays(lib, std::span(&play, 1));
}

namespace {

// Reads one sound's statistics and adds them to `keep`. It makes up to three separate updates, so
// it relies on the transaction that merge_sound_stats opens around it.
Status fold_one(const Library& lib, std::int64_t keep, std::int64_t id) {
    auto s = TULMO_TRY(Stmt::prepare(lib.db(),
                                     "SELECT play_count, last_played_ms, favorite, category_id, "
                                     "hotkey FROM sounds WHERE id = ?1",
                                     {id}));
    if (!TULMO_TRY(s.step())) return {};  // a sound that vanished is skipped
    std::int64_t plays = TULMO_TRY(s.get_int(0));
    auto last = TULMO_TRY(s.get_opt_int(1));
    bool favorite = TULMO_TRY(s.get_flag(2));
    auto category = TULMO_TRY(s.get_opt_int(3));
    auto hotkey = TULMO_TRY(s.get_opt_text(4));
    s = Stmt();

    // The later play wins: 2000 against 1000 stays 2000. A NULL ?2 makes the comparison NULL, so
    // the kept time stands, and a kept NULL takes whatever the merged sound has. The favourite
    // flag is set if either had it, and a category is taken over only when the kept sound has
    // none.
    TULMO_CHECK(execute(lib.db(),
                        "UPDATE sounds SET play_count = play_count + ?1, "
                        "last_played_ms = CASE WHEN last_played_ms IS NULL OR ?2 > last_played_ms "
                        "THEN ?2 ELSE last_played_ms END, "
                        "favorite = MAX(favorite, ?3), "
                        "category_id = COALESCE(category_id, ?4) WHERE id = ?5",
                        {plays, last, flag(favorite), category, keep}));
    if (!hotkey) return {};
    // Read afresh for each merged sound, since an earlier fold may have filled it: the first
    // hotkey in the order of `ids` wins, and later sounds keep theirs.
    auto k = TULMO_TRY(Stmt::prepare(lib.db(), "SELECT hotkey FROM sounds WHERE id = ?1", {keep}));
    std::optional<std::string> kept;
    if (TULMO_TRY(k.step())) kept = TULMO_TRY(k.get_opt_text(0));
    k = Stmt();
    if (kept) return {};
    // The column is unique: the merged sound lets go of the hotkey first.
    TULMO_CHECK(execute(lib.db(), "UPDATE sounds SET hotkey = NULL WHERE id = ?1", {id}));
    TULMO_CHECK(execute(lib.db(), "UPDATE sounds SET hotkey = ?1 WHERE id = ?2", {*hotkey, keep}));
    return {};
}

}  // namespace

Status merge_sound_stats(const Library& lib, std::int64_t keep,
                         const std::vector<std::int64_t>& ids) {
    // Without this check a missing `keep` would go unnoticed, because updates that match no row
    // succeed.
    if (!TULMO_TRY(get_sound(lib, keep))) return base::fail("tutulacak ses yok");
    return in_transaction(lib.db(), [&]() -> Status {
        for (std::int64_t id : ids) {
            // Folding the kept sound into itself would double its count, for example from 5 to 10.
            if (id != keep) TULMO_CHECK(fold_one(lib, keep, id));
        }
        return {};
    });
}

}  // namespace tulmo::core

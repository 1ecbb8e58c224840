/*
 * Answers repeated plays from a map in memory and falls back to one SELECT on a miss. All entries
 * share a single stamp, the connection's change count, so writers need not notify anyone: a
 * differing count makes the next lookup miss. A second stamp, data_version, is compared only in
 * recheck_play_facts. The cache takes no lock of its own, so calls on one library must not
 * overlap.
 */
#include "store/play_facts.h"

#include <unordered_map>

#include <sqlite3.h>

#include "store/sounds.h"

namespace tulmo::core {

// The entries are valid only while m_changes equals the connection's count. Outdated ones may stay
// in the map, unseen, until hold or drop clears them.
class PlayFactsCache {
  public:
    // The held facts when `changes` is still the count they were read at.
    const SoundPlayFacts* find(std::int64_t changes, std::int64_t id) {
        // The pointer handed out leads into the map, so it is good only until the entry is
        // replaced or the map cleared.
        if (!current(changes)) return nullptr;
        auto it = m_facts.find(id);
        return it == m_facts.end() ? nullptr : &it->second;
    }

    // `data_version` is asked only when holding starts over.
    template <class F>
    void hold(std::int64_t changes, SoundPlayFacts facts, F&& data_version) {
        // With 4096 sounds held, the next one clears the map and ends up as the only entry.
        if (!current(changes) || m_facts.size() >= kHeldPlayFacts) {
            m_facts.clear();
            // Invalid until the version is known, so a failed read leaves an empty cache that
            // matches no count.
            m_changes = -1;
            auto version = data_version();
            if (!version) return;
            m_data_version = *version;
            m_changes = changes;
        }
        const std::int64_t id = facts.id;
        m_facts.insert_or_assign(id, std::move(facts));
    }

    bool current(std::int64_t changes) const { return m_changes == changes; }
    void restamp(std::int64_t changes) { m_changes = changes; }
    bool holds_any() const { return m_changes >= 0 && !m_facts.empty(); }
    std::int64_t data_version() const { return m_data_version; }
    void drop() {
        m_facts.clear();
        m_changes = -1;
    }

    std::size_t count(std::int64_t changes) const { return current(changes) ? m_facts.size() : 0; }

  private:
    std::int64_t m_changes = -1;  // -1: nothing valid
    std::int64_t m_data_version = 0;
    std::unordered_map<std::int64_t, SoundPlayFacts> m_facts;
};

namespace {

// A rollback does not turn this count back.
std::int64_t changes_of(const Library& lib) { return sqlite3_total_changes64(lib.db()); }

// Changes only when another connection commits.
Result<std::int64_t> data_version_of(const Library& lib) {
    auto s = TULMO_TRY(Stmt::prepare(lib.db(), "PRAGMA data_version"));
    if (!TULMO_TRY(s.step())) return base::fail("PRAGMA data_version yanıt vermedi");
    return s.get_int(0);
}

// Column numbers follow the SELECT in play_facts; the id is passed in because that query does not
// return it.
Result<SoundPlayFacts> map_facts(const Stmt& r, std::int64_t id) {
    SoundPlayFacts f;
    f.id = id;
    // Names that are not text play under their mended form, as they list.
    const SoundTexts texts{r, TextRule::mend, id};
    f.name = TULMO_TRY(texts.text(0));
    f.remote_id = TULMO_TRY(texts.opt_text(1));
    if (auto t = TULMO_TRY(texts.opt_text(2))) f.target = target_from_word(*t);
    f.volume = TULMO_TRY(r.get_float(3));
    f.lufs = TULMO_TRY(r.get_opt_float(4));
    f.true_peak = TULMO_TRY(r.get_float(5));
    f.looped = TULMO_TRY(r.get_flag(6));
    return f;
}

}  // namespace

std::shared_ptr<PlayFactsCache> play_facts_cache_new() {
    return std::make_shared<PlayFactsCache>();
}

// The database is checked before the count is asked for, as SQLite needs an open connection there.
const SoundPlayFacts* held_play_facts(const Library& lib, std::int64_t id) {
    if (!lib.play_facts || !lib.db()) return nullptr;
    return lib.play_facts->find(changes_of(lib), id);
}

Result<std::optional<SoundPlayFacts>> play_facts(const Library& lib, std::int64_t id) {
    if (const SoundPlayFacts* held = held_play_facts(lib, id)) return std::optional(*held);
    auto s = TULMO_TRY(Stmt::prepare_kept(
        lib,
        "SELECT name, remote_id, target, volume, lufs, true_peak, looped FROM sounds "
        "WHERE id = ?1",
        {id}));
    if (!TULMO_TRY(s.step())) return std::optional<SoundPlayFacts>();
    SoundPlayFacts facts = TULMO_TRY(map_facts(s, id));
    s = Stmt();  // the read ends before the facts are held
    // Suppose a transaction sets volume to 0.25, it is read at count 8, then rolled back to 0.5:
    // the count stays 8, and a held 0.25 would still pass as valid.
    if (lib.play_facts && !in_transaction_now(lib.db())) {
        lib.play_facts->hold(changes_of(lib), facts, [&] { return data_version_of(lib); });
    }
    return std::optional(std::move(facts));
}

// Must be taken before the write, since afterwards the count has already moved on.
PlayFactsMark play_facts_mark(const Library& lib) {
    return {lib.play_facts && lib.db() && lib.play_facts->current(changes_of(lib))};
}

void keep_play_facts(const Library& lib, PlayFactsMark mark) {
    // Facts stamped 7 before a one-row update are restamped 8. Without the valid mark, outdated
    // entries would come back to life.
    if (mark.valid && lib.play_facts && lib.db()) lib.play_facts->restamp(changes_of(lib));
}

void recheck_play_facts(const Library& lib) {
    if (!lib.play_facts || !lib.db() || !lib.play_facts->holds_any()) return;
    auto version = data_version_of(lib);
    // A version that cannot be read is treated as a change. After a drop, the next hold records a
    // new version.
    if (!version || *version != lib.play_facts->data_version()) lib.play_facts->drop();
}

std::size_t held_play_facts_count(const Library& lib) {
    if (!lib.play_facts || !lib.db()) return 0;
    return lib.play_facts->count(changes_of(lib));
}

}  // namespace tulmo::core

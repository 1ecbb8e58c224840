/*
 * Keeps finished clips by sound id within a byte budget. Strong entries count towards m_total;
 * clips pushed out or too large go to m_let_go, which holds them weakly. A lookup tries the strong
 * map first, then revives a living weak one through insert, which may in turn evict others. No id
 * is in both maps after a call, because insert starts with remove.
 */
#include "engine/clip_cache.h"

namespace tulmo::engine {

namespace {
std::uint64_t clip_bytes(const Clip& c) { return 4 * std::uint64_t(c.len()); }
}  // namespace

void ClipCache::insert(std::uint64_t sound_id, Clip clip) {
    remove(sound_id);
    const std::uint64_t bytes = clip_bytes(clip);
    if (bytes > m_budget) {
        // Never cached; the clip's reference goes with `clip`, and while its
        // voices play it, other plays share it.
        m_let_go.insert_or_assign(sound_id, WeakClip(clip));
        return;
    }
    ++m_tick;
    m_total += bytes;
    m_entries.insert_or_assign(sound_id, Entry{std::move(clip), m_tick});
    // The new clip alone fits the budget, so this ends at the latest when it is the only entry
    // left. With a budget of 400 bytes, two clips of 60 samples make 480, and one eviction brings
    // the total back to 240.
    while (m_total > m_budget) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == sound_id) continue;
            if (oldest == m_entries.end() || it->second.last_use < oldest->second.last_use)
                oldest = it;
        }
        if (oldest == m_entries.end()) break;
        evict(oldest->first);
    }
    prune_gone();
}

void ClipCache::evict(std::uint64_t sound_id) {
    auto it = m_entries.find(sound_id);
    if (it == m_entries.end()) return;
    m_total -= clip_bytes(it->second.clip);
    // The weak reference is taken while the entry still holds its Clip; after the erase the
    // samples could already be gone.
    m_let_go.insert_or_assign(sound_id, WeakClip(it->second.clip));
    m_entries.erase(it);
}

void ClipCache::remove(std::uint64_t sound_id) {
    m_let_go.erase(sound_id);
    auto it = m_entries.find(sound_id);
    if (it == m_entries.end()) return;
    m_total -= clip_bytes(it->second.clip);
    m_entries.erase(it);
}

void ClipCache::prune_gone() {
    std::erase_if(m_let_go, [](const auto& kv) { return kv.second.expired(); });
}

std::optional<Clip> ClipCache::lookup(std::uint64_t sound_id) {
    ++m_tick;
    if (auto it = m_entries.find(sound_id); it != m_entries.end()) {
        it->second.last_use = m_tick;
        return it->second.clip;
    }
    auto weak = m_let_go.find(sound_id);
    if (weak == m_let_go.end()) return std::nullopt;
    // The locked Clip holds the samples through insert, which begins by erasing this very weak
    // entry.
    std::optional<Clip> alive = weak->second.lock();
    if (!alive) {
        m_let_go.erase(weak);
        return std::nullopt;
    }
    // Back in as the most recent entry (or let go again when too large).
    insert(sound_id, *alive);
    return alive;
}

bool ClipCache::available(std::uint64_t sound_id) const {
    if (m_entries.contains(sound_id)) return true;
    auto weak = m_let_go.find(sound_id);
    return weak != m_let_go.end() && !weak->second.expired();
}

void ClipCache::clear() {
    m_entries.clear();
    m_let_go.clear();
    m_total = 0;
    m_tick = 0;
}

std::optional<std::uint64_t> ClipCache::last_use(std::uint64_t sound_id) const {
    auto it = m_entries.find(sound_id);
    if (it == m_entries.end()) return std::nullopt;
    return it->second.last_use;
}

}  // namespace tulmo::engine

#include "engine/clip_cache.h"

namespace tulmo::engine {

namespace {
std::uint64_t clip_bytes(const Clip& c) { return 4 * std::uint64_t(c.len()); }
}  // namespace

void ClipCache::insert(std::uint64_t sound_id, Clip clip) {
    remove(sound_id);
    const std::uint64_t bytes = clip_bytes(clip);
    if (bytes > m_budget) return;  // never cached; the clip's reference goes with `clip`
    ++m_tick;
    m_total += bytes;
    m_entries.insert_or_assign(sound_id, Entry{std::move(clip), m_tick});
    while (m_total > m_budget) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == sound_id) continue;
            if (oldest == m_entries.end() || it->second.last_use < oldest->second.last_use)
                oldest = it;
        }
        if (oldest == m_entries.end()) break;
        remove(oldest->first);
    }
}

void ClipCache::remove(std::uint64_t sound_id) {
    auto it = m_entries.find(sound_id);
    if (it == m_entries.end()) return;
    m_total -= clip_bytes(it->second.clip);
    m_entries.erase(it);
}

std::optional<Clip> ClipCache::lookup(std::uint64_t sound_id) {
    ++m_tick;
    auto it = m_entries.find(sound_id);
    if (it == m_entries.end()) return std::nullopt;
    it->second.last_use = m_tick;
    return it->second.clip;
}

void ClipCache::clear() {
    m_entries.clear();
    m_total = 0;
    m_tick = 0;
}

std::optional<std::uint64_t> ClipCache::last_use(std::uint64_t sound_id) const {
    auto it = m_entries.find(sound_id);
    if (it == m_entries.end()) return std::nullopt;
    return it->second.last_use;
}

}  // namespace tulmo::engine

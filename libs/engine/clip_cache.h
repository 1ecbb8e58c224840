#pragma once

// The Controller's cache of finished clips per library sound.
//
// Decoding, rendering effects and converting a sound takes far longer than
// playing it, so each sound's clip is kept here, bounded by the bytes its
// samples take (4 per sample) and forgetting the least recently used first.
// Used only under the Controller's mutex: no lock of its own. Evicting a clip
// that is still playing only drops the cache's reference; the mixers keep it
// alive until they hand it back, and until then the cache still finds it (a
// weak reference per sound), so a new play of the sound shares those samples
// rather than decoding them again beside the playing copy. The same holds for
// a clip too large to cache at all. The budget bounds what the cache itself
// keeps; what plays is bounded by the voices.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "engine/audio.h"

namespace tulmo::engine {

// 256 MiB: about 23 minutes of 48 kHz stereo in total.
inline constexpr std::uint64_t kClipCacheBudget = 268'435'456;

class ClipCache {
  public:
    // `budget` is in bytes; the Controller keeps the default.
    explicit ClipCache(std::uint64_t budget = kClipCacheBudget) : m_budget(budget) {}

    // Stores the clip of a sound, replacing any earlier one, then evicts the
    // least recently used other entries until the total fits the budget. A
    // clip larger than the whole budget is not cached (and the sound's old
    // entry is gone).
    void insert(std::uint64_t sound_id, Clip clip);
    // Forgets the sound's clip, cached or still playing: the sound changed or
    // went, so no later play may share it.
    void remove(std::uint64_t sound_id);
    // A new reference to the sound's clip, marking it used; advances the use
    // counter even on a miss. A clip the cache let go but that still plays is
    // found too, and taken back in as if inserted now.
    std::optional<Clip> lookup(std::uint64_t sound_id);
    // Drops every entry; the cache starts again as at creation.
    void clear();

    std::uint64_t budget() const { return m_budget; }
    std::uint64_t total_bytes() const { return m_total; }
    std::uint64_t tick() const { return m_tick; }
    std::size_t size() const { return m_entries.size(); }
    bool contains(std::uint64_t sound_id) const { return m_entries.contains(sound_id); }
    // Whether lookup would find a clip now: cached, or let go but alive.
    bool available(std::uint64_t sound_id) const;
    // The tick of the sound's last insertion or hit, if cached.
    std::optional<std::uint64_t> last_use(std::uint64_t sound_id) const;
    // The status record's "cached_mb".
    double cached_mb() const { return double(m_total) / 1048576.0; }

  private:
    struct Entry {
        Clip clip;
        std::uint64_t last_use = 0;
    };

    // Drops the entry to make room; its clip stays findable while it lives.
    void evict(std::uint64_t sound_id);
    // Forgets weak references whose clips are gone, so the map stays within
    // the sounds that play.
    void prune_gone();

    std::unordered_map<std::uint64_t, Entry> m_entries;
    // Clips the cache let go of (evicted or too large), by sound.
    std::unordered_map<std::uint64_t, WeakClip> m_let_go;
    std::uint64_t m_budget;
    std::uint64_t m_total = 0;
    std::uint64_t m_tick = 0;
};

inline void clip_cache_insert(ClipCache& cache, std::uint64_t sound_id, Clip clip) {
    cache.insert(sound_id, std::move(clip));
}
inline void clip_cache_remove(ClipCache& cache, std::uint64_t sound_id) { cache.remove(sound_id); }

}  // namespace tulmo::engine

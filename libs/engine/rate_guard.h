#pragma once

// The play-rate guard: keeps a user from flooding a voice chat with sounds.
// It refuses the same sound again within a short gap, and any sound once too
// many plays fell inside a sliding window. Owned by the Controller and used
// only under its mutex: no lock of its own.

#include <cstdint>
#include <deque>

namespace tulmo::engine {

struct SpamPlay {
    std::uint64_t time_ms = 0;
    std::uint64_t sound_id = 0;
};

struct SpamGuard {
    std::deque<SpamPlay> plays;  // accepted plays, oldest first
    std::uint64_t same_sound_gap_ms = 1200;
    std::uint64_t window_ms = 10000;
    std::uint64_t max_plays = 8;
    bool enabled = true;  // false: every play passes and nothing is recorded
};

enum class SpamVerdictKind : std::uint8_t { SameSound = 0, TooMany = 1, Allowed = 2 };

struct SpamVerdict {
    SpamVerdictKind kind = SpamVerdictKind::Allowed;
    std::uint64_t wait_ms = 0;  // for SameSound and TooMany

    bool allowed() const { return kind == SpamVerdictKind::Allowed; }
    bool operator==(const SpamVerdict&) const = default;
};

// Asks whether sound `sound_id` may play at `now_ms`; an Allowed answer also
// records the play. Refused plays are not recorded. Time differences
// saturate: a time before a stored one counts as age 0.
SpamVerdict spam_guard_check(SpamGuard& guard, std::uint64_t now_ms, std::uint64_t sound_id);

}  // namespace tulmo::engine

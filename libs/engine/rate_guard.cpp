/*
 * Decides whether a sound may play, in a fixed order: drop expired plays, test the same-sound gap,
 * test the count, then record the play.
 */
#include "engine/rate_guard.h"

namespace tulmo::engine {

namespace {
std::uint64_t age(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }
}  // namespace

SpamVerdict spam_guard_check(SpamGuard& g, std::uint64_t now_ms, std::uint64_t sound_id) {
    if (!g.enabled) return {};
    // Stops at the first play still inside the window. A play exactly `window_ms` old is dropped.
    while (!g.plays.empty() && age(now_ms, g.plays.front().time_ms) >= g.window_ms)
        g.plays.pop_front();
    // Searches from the newest, so only the latest play of this sound counts: played at 0 with a
    // gap of 1200, it must wait 1 ms more at 1199.
    for (auto it = g.plays.rbegin(); it != g.plays.rend(); ++it) {
        if (it->sound_id != sound_id) continue;
        const std::uint64_t a = age(now_ms, it->time_ms);
        if (a < g.same_sound_gap_ms) return {SpamVerdictKind::SameSound, g.same_sound_gap_ms - a};
        break;
    }
    if (g.plays.size() >= g.max_plays) {
        // The wait lasts until the oldest play leaves the window: aged 4000 of 10000, it gives
        // 6000. The queue can be empty here only if `max_plays` is 0.
        const std::uint64_t oldest = g.plays.empty() ? 0 : age(now_ms, g.plays.front().time_ms);
        const std::uint64_t wait =
            g.plays.empty() ? g.window_ms : (g.window_ms > oldest ? g.window_ms - oldest : 0);
        return {SpamVerdictKind::TooMany, wait};
    }
    g.plays.push_back({now_ms, sound_id});
    return {};
}

}  // namespace tulmo::engine

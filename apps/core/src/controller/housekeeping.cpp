#include "controller/housekeeping.h"

namespace tulmo::core {

void count_weekly_play(ControllerGuard& c, const Sound& sound) {
    if (!c->settings.discord_weekly || c->weekly_plays.size() >= kWeeklyPlaysMaxKeys) return;
    ++c->weekly_plays[WeeklyKey{sound.name, sound.remote_id}];
}

void flush_weekly_plays(ControllerGuard& c) {
    if (!c->settings.discord_weekly) {
        c->weekly_plays.clear();
        c->pending_weekly_batch.reset();
        return;
    }
    // No cloud session is ever attached yet: the counts and a pending batch
    // stay until one is.
}

}  // namespace tulmo::core

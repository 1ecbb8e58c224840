#pragma once

// Weekly plays: while the setting discord_weekly is on, the plays of library
// sounds are counted per (name, remote id) for the cloud's weekly report.
// Counting happens on the play path; the maintenance thread flushes every
// ten minutes. Both need the Controller lock.
//
// The batch itself (its random identifier and the cloud session it is sent
// with) needs a cloud session: without one, as always in this build, a flush
// hands nothing out and the counts wait, as they do while signed out.

#include <cstddef>

#include "controller/controller.h"
#include "store/records.h"

namespace tulmo::core {

// At most this many distinct sounds are counted between two batches.
inline constexpr std::size_t kWeeklyPlaysMaxKeys = 500;

// One more play of `sound`, when the setting is on and the map has room for
// a new key (at the limit nothing is counted, not even known keys).
void count_weekly_play(ControllerGuard& c, const Sound& sound);

// With the setting off: drops the counts and any pending batch. Otherwise,
// without a cloud session, keeps everything for a later flush.
void flush_weekly_plays(ControllerGuard& c);

}  // namespace tulmo::core

#pragma once

// Weekly plays: while the setting discord_weekly is on, the plays of library
// sounds are counted per (name, remote id) for the cloud's weekly report.
// Counting happens on the play path; the maintenance thread flushes every
// ten minutes. Both need the Controller lock.
// Without a cloud session a flush hands nothing out and the counts wait.

#include <cstddef>
#include <memory>
#include <optional>

#include "base/json.h"

#include "controller/controller.h"
#include "store/records.h"

namespace tulmo::core {

// At most this many distinct sounds are counted between two batches.
inline constexpr std::size_t kWeeklyPlaysMaxKeys = 500;

// One more play of `sound`, when the setting is on and the map has room for
// a new key (at the limit nothing is counted, not even known keys).
void count_weekly_play(ControllerGuard& c, const Sound& sound);

// A report to send: {"batch": 16 hex digits, "items": [{"n", "name",
// "sound_id"}]} and the session it goes with.
struct WeeklyReport {
    base::Json body;
    std::shared_ptr<cloud::CloudSession> session;
};

// With the setting off: drops the counts and any pending report, nothing.
// Without a cloud session: nothing (everything waits). Else the pending
// report when there is one (new counts wait for the next flush), else every
// count as a new report with a fresh batch id, none when there are none.
std::optional<WeeklyReport> flush_weekly_plays(ControllerGuard& c);

}  // namespace tulmo::core

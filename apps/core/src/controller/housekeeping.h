#pragma once

// Weekly plays: while the setting discord_weekly is on, the plays of library
// sounds are counted per (name, remote id) for the cloud's weekly report.
// Counting happens on the play path; the maintenance thread flushes every
// ten minutes. Both need the Controller lock.
// Without a cloud session a flush hands nothing out and the counts wait.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"

#include "controller/controller.h"
#include "store/records.h"

namespace tulmo::core {

// Play counts: the play path queues each library play in
// Controller::pending_plays; they are written in one transaction by the
// next lock_controller (the housekeeping tick takes it eight times a
// second, the shutdown once more after the other threads stopped). A
// failed write is logged and the plays dropped, as a failed count always
// was; while the connection is inside a transaction they wait.
inline constexpr std::size_t kMaxPendingPlays = 1024;
void queue_play_count(ControllerGuard& c, std::int64_t sound_id);
void flush_play_counts(ControllerGuard& c);

// At most this many distinct sounds are counted between two batches.
inline constexpr std::size_t kWeeklyPlaysMaxKeys = 500;

// One more play of `sound`, when the setting is on and the map has room for
// a new key (at the limit nothing is counted, not even known keys).
void count_weekly_play(ControllerGuard& c, const Sound& sound);
void count_weekly_play(ControllerGuard& c, const std::string& name,
                       const std::optional<std::string>& remote_id);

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

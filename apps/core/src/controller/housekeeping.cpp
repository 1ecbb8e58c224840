/*
 * Collects play counts in memory and passes them on in batches: queued plays go to the library,
 * weekly totals into a report for the cloud. Both run under the controller lock and keep their
 * counts while the target is unavailable.
 */
#include "controller/housekeeping.h"

#include "base/clock.h"
#include "base/log.h"
#include "platform/net/crypto.h"

namespace tulmo::core {

void queue_play_count(ControllerGuard& c, std::int64_t sound_id) {
    c->pending_plays.push_back(PlayCount{sound_id, base::now_ms()});
    // A caller that holds the lock for very long still keeps few in memory.
    if (c->pending_plays.size() >= kMaxPendingPlays) flush_play_counts(c);
}

void flush_play_counts(ControllerGuard& c) {
    // During an open transaction the plays stay queued for a later flush, so the queue can grow
    // past its limit meanwhile.
    if (c->pending_plays.empty() || !c->library.db() || in_transaction_now(c->library.db())) {
        return;
    }
    if (auto counted = count_plays(c->library, c->pending_plays); !counted) {
        base::logf("çalma sayacı yazılamadı: {}", counted.error().text());
    }
    c->pending_plays.clear();
}

void count_weekly_play(ControllerGuard& c, const Sound& sound) {
    count_weekly_play(c, sound.name, sound.remote_id);
}

void count_weekly_play(ControllerGuard& c, const std::string& name,
                       const std::optional<std::string>& remote_id) {
    // The size is checked before the lookup, so at the limit known keys stop counting too.
    if (!c->settings.discord_weekly || c->weekly_plays.size() >= kWeeklyPlaysMaxKeys) return;
    ++c->weekly_plays[WeeklyKey{name, remote_id}];
}

std::optional<WeeklyReport> flush_weekly_plays(ControllerGuard& c) {
    if (!c->settings.discord_weekly) {
        c->weekly_plays.clear();
        c->pending_weekly_batch.reset();
        return std::nullopt;
    }
    if (!c->cloud) return std::nullopt;
    // A waiting batch goes out first and unchanged; newer counts stay in the map until the next
    // call.
    if (c->pending_weekly_batch) {
        WeeklyReport out{std::move(*c->pending_weekly_batch), c->cloud};
        c->pending_weekly_batch.reset();
        return out;
    }
    if (c->weekly_plays.empty()) return std::nullopt;
    base::Json items = base::Json::array();
    for (auto& [key, n] : c->weekly_plays) {
        items.push_back({{"n", n},
                         {"name", key.name},
                         {"sound_id", key.remote_id ? base::Json(*key.remote_id) : base::Json()}});
    }
    // From here the report holds the only copy of these counts.
    c->weekly_plays.clear();
    return WeeklyReport{{{"batch", platform::net::random_hex(8)}, {"items", std::move(items)}},
                        c->cloud};
}

}  // namespace tulmo::core

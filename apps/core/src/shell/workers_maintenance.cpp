#include <atomic>

#include "base/thread.h"

#include "cloud/weekly.h"
#include "controller/controller.h"
#include "controller/housekeeping.h"
#include "controller/record_ops.h"
#include "controller/translator_hold.h"
#include "controller/voices.h"
#include "protocol/events.h"
#include "protocol/results_library.h"
#include "shell/workers.h"
#include "store/play_facts.h"
#include "translator/translation_engine.h"

namespace tulmo::core {

namespace {

constexpr std::int64_t kMaintenancePeriodMs = 125;
// Ten minutes of 125 ms cycles.
constexpr std::uint64_t kWeeklyFlushCycles = 4800;

std::atomic<std::uint64_t> g_weekly_started{0};
std::atomic<std::uint64_t> g_weekly_finished{0};

}  // namespace

void maintenance_cycle(const ControllerHandle& state, std::uint64_t cycle) {
    TakenHoldWork hold_work;
    {
        ControllerGuard c = lock_controller(state);
        if (cycle % 2 == 0) reap_voices(c);
        // A change another connection made to the library reaches the plays.
        recheck_play_facts(c->library);
        // About eight record events a second while a recording runs.
        if (c->recorder) {
            const RecordingStatus status = c->recorder->recording_status();
            if (status.recording) {
                publish_event(c->events, event::Record{recording_status_to_json(status)});
            }
        }
        // The push-to-talk level while a hold listens, and the hand-over.
        if (auto level = recording_level(c, c->hold_started.has_value())) {
            publish_event(c->events, event::TranslatorLevel{*level});
        }
        hold_work = take_hold_result(*c);
    }
    if (!hold_work.empty()) spawn_translator_warmup(state, std::move(hold_work));
    // About once a second, after the Controller lock: the stop only tries
    // the engine lock.
    if (cycle % 8 == 0) stop_idle_translator();
    if (cycle % kWeeklyFlushCycles == 0) {
        std::optional<WeeklyReport> report;
        {
            ControllerGuard c = lock_controller(state);
            report = flush_weekly_plays(c);
        }
        // A thread that cannot start drops the report: the plays are few.
        if (report) {
            g_weekly_started.fetch_add(1);
            auto started = base::Thread::spawn_detached(
                "tulmo-weekly", [report = std::move(*report), state]() mutable {
                    if (cloud::send_weekly_report(*report.session, report.body)) {
                        ControllerGuard c = lock_controller(state);
                        if (c->settings.discord_weekly) {
                            c->pending_weekly_batch = std::move(report.body);
                        }
                    }
                    g_weekly_finished.fetch_add(1);
                });
            if (!started) g_weekly_finished.fetch_add(1);
        }
    }
}

bool weekly_reports_settled() { return g_weekly_finished.load() == g_weekly_started.load(); }

void maintenance_thread_main(const base::QuitFlag& quit, ControllerHandle state) {
    for (std::uint64_t cycle = 1; !quit.is_set(); ++cycle) {
        if (!quit.sleep_unless_set(kMaintenancePeriodMs)) break;
        maintenance_cycle(state, cycle);
    }
}

}  // namespace tulmo::core

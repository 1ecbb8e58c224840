#pragma once

// The bodies of the worker threads that call the Controller: the status
// sampler, the 125 ms housekeeping, the voice meter, the doctor's monitor and
// the one-shot clip preloader. Each
// takes the Controller lock only around its Controller calls; devices are
// queried and clips decoded without it. ("tulmo-duck" runs audio/duck.h's
// body with the Controller's duck_level_while_playing.)

#include <memory>
#include <optional>
#include <string>

#include "base/quit_flag.h"

#include "audio/mic_shared.h"
#include "audio/speaker.h"
#include "controller/controller_slot.h"
#include "protocol/event_bus.h"

namespace tulmo::core {

// What "tulmo-status" compares from one cycle to the next.
struct StatusSample {
    std::uint8_t mic_state = 0;  // the route state byte, 0 to 3
    std::optional<MicFormat> mic_format;
    std::optional<std::string> speaker;      // the output device the speaker thread has open
    std::optional<std::string> headset_mic;  // refreshed every 8th cycle
    bool operator==(const StatusSample&) const = default;
};

// A cycle then 250 ms, until `quit`: publishes the status event in the first
// cycle and whenever the sample changes.
void status_thread_main(const base::QuitFlag& quit, std::shared_ptr<MicShared> mic,
                        std::shared_ptr<SpeakerShared> speaker, ControllerHandle state);

// 125 ms, then a cycle, until `quit`: reap_voices every second cycle, the
// record event while a recording runs, the weekly flush every 4800th cycle.
void maintenance_thread_main(const base::QuitFlag& quit, ControllerHandle state);
// One maintenance cycle (numbered from 1).
void maintenance_cycle(const ControllerHandle& state, std::uint64_t cycle);
// Whether every weekly report thread started so far has ended (its retry,
// when any, stored).
bool weekly_reports_settled();

// 33 ms sleeps while the UI wants the voice meter (a voice_meter event each),
// 250 ms sleeps otherwise, until `quit`. Never takes the Controller lock.
void voice_meter_thread_main(const base::QuitFlag& quit, std::shared_ptr<MicShared> mic,
                             EventSender events);

// When the doctor's monitor runs: the first pass after `first_ms`, each
// next one `every_ms` after the previous pass returned.
struct HealthSchedule {
    std::int64_t first_ms = 10'000;
    std::int64_t every_ms = 30'000;
};
// The schedule, shortened by TULMO_TEST_HEALTH_FIRST_MS and
// TULMO_TEST_HEALTH_EVERY_MS in a build with the test hooks.
HealthSchedule health_schedule();
// "tulmo-health": waits in 200 ms sleeps (the flag read before each), then
// health_monitor_tick with the heartbeat, until `quit`.
void health_thread_main(const base::QuitFlag& quit, ControllerHandle state,
                        HealthSchedule schedule);

// One pass over the sounds whose clips are not cached: each prepared without
// the lock, stored under it. Logs the failures and the totals.
void preload_thread_main(ControllerHandle state);
// Starts "tulmo-preload" detached; failing to create it is fatal
// ("ön yükleme iş parçacığı").
void spawn_preload_thread(ControllerHandle state);

}  // namespace tulmo::core

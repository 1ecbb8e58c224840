/*
 * Runs one check pass in two stages: take_health_snapshot copies the Controller's state while its
 * lock is held, then build_health_report works from that copy and the probes with the lock
 * released. The overload without probes creates the real ones for that one pass.
 */
#include "doctor/health_pass.h"

#include "audio/mic_voice.h"
#include "controller/status.h"
#include "store/db.h"
#include "store/sounds.h"

namespace tulmo::core {

HealthSnapshot take_health_snapshot(ControllerGuard& c) {
    HealthSnapshot s;
    if (auto sounds = list_sounds(c->library)) {
        for (const auto& sound : *sounds) s.missing_files += sound.missing ? 1 : 0;
    }
    s.status = core_status(c);
    s.settings = c->settings;
    s.hotkeys_paused = c->hotkeys_paused;
    s.library_ok = quick_check_library(c->library);
    if (c->online_state) {
        std::lock_guard lock(c->online_state->mutex);
        s.notice_error = c->online_state->fields.notice_error;
    }
    // Without the shared microphone state these three fields keep their initial values.
    if (c->mic_shared) {
        s.voice_state = c->mic_shared->voice.voice_state.load(std::memory_order_acquire);
        s.ai_active = voice_meter_snapshot(*c->mic_shared).ai_active;
        s.route_state = c->mic_shared->route.route_state.load(std::memory_order_acquire);
    }
    return s;
}

HealthReport run_health_checks(const ControllerHandle& state, HealthProbes& probes) {
    HealthSnapshot snapshot;
    {
        // A thread that panicked while holding the lock unwound and released
        // it: the state is used as it was left.
        ControllerGuard c = lock_controller(state);
        // The guard ends with this block, so slow probes, such as the helper run, do not keep
        // others waiting for the Controller.
        snapshot = take_health_snapshot(c);
    }
    return build_health_report(snapshot, probes);
}

HealthReport run_health_checks(const ControllerHandle& state) {
    auto probes = real_health_probes();
    return run_health_checks(state, *probes);
}

}  // namespace tulmo::core

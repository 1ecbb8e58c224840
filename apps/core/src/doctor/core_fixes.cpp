/*
 * Carries out one named repair on an audio endpoint, a settings field, the hotkey pause or the
 * overlay. The word is checked against the table before it is dispatched. Audio and overlay
 * repairs copy what they need under the Controller lock and act after releasing it, while settings
 * repairs hold it through edit, save and event. The success log line stands at the end of the
 * dispatch, so a path that returns early logs nothing.
 */
#include "doctor/core_fixes.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "base/log.h"

#include "controller/command_error.h"
#include "controller/controller.h"
#include "controller/settings_apply.h"
#include "doctor/endpoint_volume.h"
#include "doctor/health_probes.h"
#include "protocol/events.h"
#include "translator/overlay.h"

namespace tulmo::core {

namespace {

using platform::audio::Flow;

bool known_action(std::string_view action) {
    return std::find(std::begin(kCoreFixActions), std::end(kCoreFixActions), action) !=
           std::end(kCoreFixActions);
}

// The microphone the checks read: the one the route records.
base::Status fix_microphone(const ControllerHandle& state, HealthProbes& probes, bool level) {
    std::optional<std::string> voice_mic;
    {
        ControllerGuard c = lock_controller(state);
        voice_mic = c->settings.voice_mic;
    }
    const std::optional<std::string> id = probes.route_microphone(voice_mic);
    // With `level` false the volume stays as it was: a muted microphone at 0.3 is unmuted at 0.3,
    // otherwise it goes to 1.0.
    return unmute_endpoint(id, Flow::Capture, level, 1.0f);
}

base::Status fix_speaker(const ControllerHandle& state, HealthProbes& probes) {
    std::optional<std::string> output;
    {
        ControllerGuard c = lock_controller(state);
        output = c->settings.output_device;
    }
    const auto read = probes.endpoint_volume(output, Flow::Render);
    // A failed reading leaves `raise` false, so the speaker is then only unmuted. A reading of
    // 0.01 is raised to 0.5, one of 0.2 is kept.
    const bool raise = read && read->level < 0.05f;
    return unmute_endpoint(output, Flow::Render, raise, 0.5f);
}

base::Status fix_settings(const ControllerHandle& state, std::string_view action) {
    ControllerGuard c = lock_controller(state);
    Settings next = c->settings;
    if (action == "target_both") {
        next.target = PlayTarget::Both;
    } else if (action == "volumes_reset") {
        // Each volume is judged separately: 0.0005 becomes 1.0, while a speaker at 0.3 beside it
        // stays.
        if (next.mic_volume <= 0.001) next.mic_volume = 1.0;
        if (next.speaker_volume <= 0.001) next.speaker_volume = 0.7;
    } else if (action == "output_default") {
        next.output_device.reset();
    } else if (action == "voice_mic_default") {
        next.voice_mic.reset();
    } else if (action == "record_device_default") {
        next.record_device.reset();
    }
    if (auto saved = apply_settings_and_save(c, std::move(next)); !saved) {
        return base::fail(base::Error(format_command_error(saved.error())));
    }
    // The event reads the Controller's settings because `next` has been moved from; the lock is
    // still held here.
    publish_event(c->events, event::SettingsChanged{c->settings});
    return {};
}

}  // namespace

base::Status apply_core_fix(const ControllerHandle& state, std::string_view action,
                            HealthProbes& probes) {
    // This must come first: the last branch below hands every remaining word to fix_settings,
    // which would save and publish unchanged settings for a word it does not match.
    if (!known_action(action)) {
        return base::fail(base::Error(fmt::format("bilinmeyen düzeltme: {}", action)));
    }
    if (action == "hotkeys_resume") {
        ControllerGuard c = lock_controller(state);
        if (c->hotkeys_paused) {
            c->hotkeys_paused = false;
            publish_event(c->events, event::HotkeyInfo{"resumed", std::nullopt});
        }
        return {};
    }
    if (action == "ducking_off") {
        // Ducking during calls is the sound server's own configuration here.
        return base::fail(base::Error("bu düzeltmenin bu sistemde karşılığı yok: ducking_off"));
    }
    if (action == "mic_level" || action == "mic_unmute") {
        TULMO_CHECK(fix_microphone(state, probes, action == "mic_level"));
    } else if (action == "speaker_unmute") {
        TULMO_CHECK(fix_speaker(state, probes));
    } else if (action == "overlay_restart") {
        // A failed start is logged by the launcher; the next pass sees it.
        restart_overlay_process(state);
    } else {
        TULMO_CHECK(fix_settings(state, action));
    }
    base::logf("doktor: düzeltildi ({})", action);
    return {};
}

void restart_overlay_process(const ControllerHandle& state) {
    std::function<bool(bool)> start;
    {
        // The launcher is copied out so that it can run after the guard is gone, even if it takes
        // the lock itself.
        ControllerGuard c = lock_controller(state);
        start = c->overlay_process;
    }
    (void)(start ? start(true) : ensure_overlay_process(true));
}

base::Status apply_core_fix(const ControllerHandle& state, std::string_view action) {
    auto probes = real_health_probes();
    return apply_core_fix(state, action, *probes);
}

}  // namespace tulmo::core

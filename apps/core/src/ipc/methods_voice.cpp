// The voice changer's methods: its state and meter, the meter request, the
// built-in presets and clean profiles, and the voice analysis.

#include <optional>

#include "base/clock.h"
#include "engine/voice/deepfilter.h"

#include "audio/mic_shared.h"
#include "audio/mic_voice.h"
#include "audio/voicefx/presets.h"
#include "controller/controller.h"
#include "ipc/dispatch.h"
#include "protocol/results_voice.h"

namespace tulmo::core {

namespace {

// The boolean member `name`, or nothing.
std::optional<bool> bool_member(const base::Json& params, const char* name) {
    if (!params.is_object()) return std::nullopt;
    const auto it = params.find(name);
    // A member of another type counts as absent: {"on": 1} gives nothing, just as {} does, while
    // {"on": false} gives a present false. Callers must therefore test the optional before its
    // value.
    if (it == params.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

MethodOutcome voice_state_method(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    VoiceStateSnapshot s;
    // Filled in before the microphone check, so the reply tells whether the enhancer is available
    // even when there is no microphone state.
    s.ai_denoise = engine::enhancer_available();
    // With no microphone state the remaining fields keep the snapshot's defaults and the method
    // still succeeds.
    if (c->mic_shared) {
        MicShared& mic = *c->mic_shared;
        s.status = voice_state(mic);
        s.meter = voice_meter_snapshot(mic);
        s.use_cable = mic.route.use_cable.load(std::memory_order_acquire);
        // Stays unset while no output format is known.
        if (const auto f = mic_output_format(mic)) s.mic_format = std::pair{f->rate, f->channels};
        s.ai = AiModelState(mic.voice.ai->model_state.load(std::memory_order_acquire));
    }
    return voice_state_to_json(s);
}

// The parameter is checked before the lock is taken. Without microphone state the request is
// dropped, yet the answer is still ok, so ok does not prove that a meter is running.
MethodOutcome voice_meter_method(const ControllerHandle& state, base::Json&& params) {
    const std::optional<bool> on = bool_member(params, "on");
    if (!on) return std::unexpected(bool_on_required_error());
    ControllerGuard c = lock_controller(state);
    // The request carries the current monotonic time, which changes of the wall clock do not
    // disturb.
    if (c->mic_shared) request_voice_meter(*c->mic_shared, *on, base::monotonic_ms());
    return base::Json{{"ok", true}};
}

// Takes no lock, since nothing here comes from the Controller: the reply is built from the
// built-in tables and a default VoiceParams.
MethodOutcome voice_presets_method(const ControllerHandle&, base::Json&&) {
    base::Json presets = base::Json::array();
    for (const VoicePreset& p : builtin_voice_presets()) presets.push_back(voice_preset_to_json(p));
    base::Json profiles = base::Json::array();
    for (const CleanProfile& p : builtin_clean_profiles())
        profiles.push_back(clean_profile_to_json(p));
    base::Json freqs = base::Json::array();
    for (float f : kEqFreqs) freqs.push_back(f);
    return base::Json{{"presets", std::move(presets)},
                      {"defaults", voice_params_to_json(VoiceParams{})},
                      {"clean_recommended", clean_params_to_json(recommended_clean_params())},
                      {"clean_profiles", std::move(profiles)},
                      {"eq_freqs", std::move(freqs)}};
}

MethodOutcome voice_analyze_method(const ControllerHandle& state, base::Json&& params) {
    const std::optional<bool> start = bool_member(params, "start");
    if (!start) return std::unexpected(bool_start_required_error());
    ControllerGuard c = lock_controller(state);
    // Called for false as well as true; the flag is passed on, not used here to choose a branch.
    if (c->mic_shared) start_voice_analysis(*c->mic_shared, *start);
    return base::Json{{"ok", true}};
}

MethodOutcome voice_analyze_status_method(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    // Missing microphone state reads as an idle analysis, so a caller polling for the status gets
    // a normal answer and not an error.
    const VoiceAnalysis a =
        c->mic_shared ? voice_analysis_status(*c->mic_shared) : VoiceAnalysis{VoiceAnalysisIdle{}};
    return voice_analysis_to_json(a);
}

}  // namespace

std::span<const MethodRow> voice_methods() {
    // The span handed back refers to this array, so it needs static storage to outlive the call.
    static constexpr MethodRow rows[] = {
        {"voice.state", voice_state_method},
        {"voice.meter", voice_meter_method},
        {"voice.presets", voice_presets_method},
        {"voice.analyze", voice_analyze_method},
        {"voice.analyze_status", voice_analyze_status_method},
    };
    return rows;
}

}  // namespace tulmo::core

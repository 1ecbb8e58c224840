// The translator's methods. None holds the Controller lock while it downloads,
// deletes model files, probes the hardware or waits for the engine: the lock
// is taken only to copy settings, store them and publish.

#include "base/unicode.h"

#include "controller/controller.h"
#include "controller/settings_apply.h"
#include "controller/translator_hold.h"
#include "controller/translator_install.h"
#include "controller/translator_turns.h"
#include "ipc/dispatch.h"
#include "net/download.h"
#include "protocol/events.h"
#include "protocol/params_settings.h"
#include "protocol/results_speech.h"
#include "translator/hardware.h"
#include "translator/text_rules.h"
#include "translator/translation_models.h"
#include "translator/translator_status.h"

namespace tulmo::core {

namespace {

// Counted in Unicode scalars, not bytes, so "ş" uses up one of the 1000 although it takes two
// bytes in UTF-8.
constexpr std::size_t kTypedTextScalars = 1000;

MethodOutcome translator_status_method(const ControllerHandle& state, base::Json&&) {
    TranslatorSettings settings;
    {
        ControllerGuard c = lock_controller(state);
        settings = c->settings.translator;
    }
    return translator_status_to_json(translator_status(settings.tier, settings.stt));
}

MethodOutcome translator_install(const ControllerHandle&, base::Json&& params) {
    auto p = decode_translator_install_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error(), kRpcInvalidParams));
    // The id is checked before it is made current, so an unknown model is refused with nothing
    // changed. Without a model the current choice stands.
    if (p->model) {
        if (!find_translation_model(*p->model)) return std::unexpected(unknown_model_error());
        set_current_translation_model(*p->model);
    }
    auto controller = controller_slot().get();
    if (!controller) return std::unexpected(core_not_ready_error());
    if (auto started = install_translator(*controller, p->tier, p->stt); !started)
        return std::unexpected(command_error_to_rpc(started.error()));
    return base::Json(nullptr);
}

MethodOutcome translator_remove(const ControllerHandle& state, base::Json&&) {
    // Refused during an install, which would otherwise be writing files while they are deleted
    // here.
    if (translator_installing)
        return std::unexpected(
            RpcError{kRpcFailed, "kurulum sürüyor — önce vazgeç, sonra kaldır", {}});
    // The files go before the lock is taken, so other requests are not held up by the disk work.
    const std::uint64_t freed = uninstall_translator();
    ControllerGuard c = lock_controller(state);
    // The changes are made on a copy and handed over whole. If that fails, the error is answered
    // and no SettingsChanged is published, though the files are already gone.
    Settings next = c->settings;
    next.translator.enabled = false;
    next.translator.tier.reset();
    if (auto saved = apply_settings_and_save(c, std::move(next)); !saved)
        return std::unexpected(command_error_to_rpc(saved.error()));
    // Built from c->settings after the change was applied, so listeners get the settings now in
    // force.
    publish_event(c->events, event::SettingsChanged{c->settings});
    return base::Json{{"freed_bytes", freed}};
}

MethodOutcome translator_remove_model(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_remove_model_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error(), kRpcInvalidParams));
    if (translator_installing)
        return std::unexpected(RpcError{kRpcFailed, "kurulum sürüyor — önce vazgeç", {}});
    auto freed = remove_translation_model(p->id);
    if (!freed) return std::unexpected(failed_rpc_error(freed.error()));
    ControllerGuard c = lock_controller(state);
    // A reference into the live settings, not a copy. It must be read before
    // apply_settings_and_save below, after which it shows the new values.
    const TranslatorSettings& settings = c->settings.translator;
    // Published whether or not the removed model was the chosen one, since the list of installed
    // models has changed in both cases.
    publish_event(c->events, event::TranslatorSetup{translator_status_to_json(
                                 translator_status(settings.tier, settings.stt))});
    // Removing the model in use needs a fallback. "fast" serves because its own removal is
    // refused: with "smart" chosen and removed, model becomes "fast" and smart becomes false.
    // Removing a model that is not chosen leaves the settings alone and sends no SettingsChanged.
    if (translator_model_key(settings) == p->id) {
        Settings next = c->settings;
        next.translator.model = "fast";
        next.translator.smart = false;
        if (auto saved = apply_settings_and_save(c, std::move(next)); !saved)
            return std::unexpected(command_error_to_rpc(saved.error()));
        publish_event(c->events, event::SettingsChanged{c->settings});
    }
    return base::Json{{"freed_bytes", *freed}};
}

// Params ignored.
MethodOutcome translator_scan(const ControllerHandle&, base::Json&&) {
    // One probe feeds both the plan and the reply, so the recommendation fits the hardware shown
    // beside it.
    auto hardware = probe_hardware();
    return translator_scan_to_json(hardware, recommend_translator_setup(hardware));
}

MethodOutcome translator_text(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_translator_text_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error(), kRpcInvalidParams));
    // Trimming serves only the test for emptiness. The length is taken from the text as sent, so
    // 1000 letters and one trailing space make 1001 and are refused.
    if (trim_text_white_space(p->text).empty() ||
        base::utf8_scalar_count(p->text) > kTypedTextScalars)
        return std::unexpected(RpcError{kRpcInvalidParams, "metin 1–1000 karakter olmalı", {}});
    // From here on a refusal is a turn with phase "error", not an RPC error; typed text on the
    // lite tier is answered that way.
    return translator_turn_to_json(
        run_translator_turn(state, std::nullopt, p->text, false, std::nullopt));
}

// The user interface's push-to-talk button. The start warms the engine up
// for the hold's pair on a thread of its own; the end runs the turn within
// the request (nothing typed or copied from here) and answers it.
MethodOutcome translator_hold(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_translator_hold_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error(), kRpcInvalidParams));
    TakenHoldWork work;
    {
        // Starting or ending the hold and taking its result share one guard, so no other request
        // can take the result in between. The block ends before any warm-up or turn begins.
        ControllerGuard c = lock_controller(state);
        if (p->on) {
            // dictate matters only at the start. The end learns the kind of hold from the result's
            // own dictation flag.
            auto started = p->dictate ? start_dictation_hold(*c, HoldKey::ui())
                                      : start_translator_hold(*c, HoldKey::ui(), false);
            if (!started) return std::unexpected(command_error_to_rpc(started.error()));
        } else {
            end_translator_hold(*c, HoldKey::ui());
        }
        work = take_hold_result(*c);
    }
    if (p->on) {
        // An earlier hold's capture that nobody took is dropped.
        work.ended.reset();
        // The work moves to the warm-up and the reply goes out at once, so pressing the button
        // does not wait for the engine.
        spawn_translator_warmup(state, std::move(work));
        return base::Json(nullptr);
    }
    // An end with no hold listening has no capture to work on and answers null.
    if (!work.ended) return base::Json(nullptr);
    // A reference into work, which lives until the method returns. The translating branch moves
    // the audio out of it; the generation is a separate member and stays readable.
    PendingHold& hold = *work.ended;
    TranslatorTurn turn = hold.result.dictation
                              ? deliver_dictation(state, hold.audio, false, hold.result.generation)
                              : run_translator_turn(state, std::move(hold.audio), std::nullopt,
                                                    false, hold.result.generation);
    return translator_turn_to_json(turn);
}

MethodOutcome translator_history_method(const ControllerHandle& state, base::Json&&) {
    // Held for the whole loop, so the list shows the history at one moment. With no turns kept it
    // answers [].
    ControllerGuard c = lock_controller(state);
    base::Json out = base::Json::array();
    for (const auto& turn : translator_history(*c)) out.push_back(translator_turn_to_json(turn));
    return out;
}

MethodOutcome translator_next_lang(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    // Fails on the lite tier and with fewer than two known favourites; the reason goes back as an
    // RPC error and the target stays as it was.
    if (auto done = next_translator_language(c); !done)
        return std::unexpected(command_error_to_rpc(done.error()));
    return base::Json(nullptr);
}

// Params ignored.
MethodOutcome translator_read_clipboard(const ControllerHandle& state, base::Json&&) {
    // Refusals come back as a turn too: with the translator off the call succeeds and the turn's
    // phase is "error".
    return translator_turn_to_json(translate_clipboard(state, false, 0));
}

MethodOutcome translator_cancel(const ControllerHandle&, base::Json&&) {
    // Only raises the flag and answers. It takes no lock and does not wait for an install to stop.
    translator_install_cancel = 1;
    return base::Json(nullptr);
}

MethodOutcome translator_cancel_turn(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    // Tells whether there was something to cancel: a second cancel right after the first answers
    // false.
    return base::Json{{"cancelled", cancel_translator(*c)}};
}

}  // namespace

std::span<const MethodRow> translator_methods() {
    // Static, since the span handed out refers to this array.
    static constexpr MethodRow rows[] = {
        {"translator.status", translator_status_method},
        {"translator.install", translator_install},
        {"translator.remove", translator_remove},
        {"translator.remove_model", translator_remove_model},
        {"translator.scan", translator_scan},
        {"translator.text", translator_text},
        {"translator.hold", translator_hold},
        {"translator.history", translator_history_method},
        {"translator.next_lang", translator_next_lang},
        {"translator.read_clipboard", translator_read_clipboard},
        {"translator.cancel", translator_cancel},
        {"translator.cancel_turn", translator_cancel_turn},
    };
    return rows;
}

}  // namespace tulmo::core

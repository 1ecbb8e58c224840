#include "controller/settings_apply.h"

#include <utility>
#include <vector>

#include "base/log.h"
#include "base/thread.h"

#include "audio/mic_voice.h"
#include "controller/record_ops.h"
#include "controller/settings_check.h"
#include "controller/translator_hold.h"
#include "input/foreground.h"
#include "protocol/events.h"
#include "store/hotkeys.h"
#include "store/settings_rows.h"
#include "translator/overlay.h"
#include "translator/translation_engine.h"
#include "translator/translation_models.h"
#include "tray/tray.h"

namespace tulmo::core {

namespace {

constexpr std::string_view kSettingsKey = "core.settings";
constexpr std::string_view kUiPrefix = "ui.";
constexpr std::size_t kUiKeyMaxBytes = 64;

CommandError internal(base::Error e) { return CommandError::internal(std::move(e)); }

void configure_recorder(Controller& c, const Settings& current, const Settings& next) {
    const auto target = recording_target(next);
    if (next.capture_buffer_secs == current.capture_buffer_secs &&
        next.record_source == current.record_source && target == recording_target(current)) {
        return;
    }
    if (!c.recorder) return;
    if (auto configured = c.recorder->configure_replay_buffer(next.capture_buffer_secs,
                                                              next.record_source, target);
        !configured) {
        base::logf("kaydedici tamponu açılamadı: {}", configured.error().text());
    }
}

bool ui_key_ok(std::string_view key) {
    return key.size() >= kUiPrefix.size() && key.size() <= kUiKeyMaxBytes &&
           key.substr(0, kUiPrefix.size()) == kUiPrefix;
}

CommandError ui_key_error(std::string_view key) {
    return CommandError::failed(fmt::format("arayüz ayar anahtarı \"ui.\" ile başlamalı: {}", key));
}

}  // namespace

bool hotkey_action_available(HotkeyActionKind) { return true; }

CommandStatus apply_settings(ControllerGuard& c, Settings next) {
    // The checks and corrections; a refusal changes nothing.
    auto sound_hotkeys = list_hotkeys(c->library);
    if (!sound_hotkeys) return std::unexpected(internal(std::move(sound_hotkeys).error()));
    std::vector<SoundHotkey> sounds;
    sounds.reserve(sound_hotkeys->size());
    for (const auto& [hotkey, id] : *sound_hotkeys) sounds.push_back(SoundHotkey{hotkey, id});
    auto checked = check_settings(std::move(next), sounds);
    if (!checked) return std::unexpected(CommandError::failed(checked.error().text()));
    next = std::move(*checked);

    // The translator's model choice; switching the translator off stops its
    // engine on a thread of its own, since the engine lock may be held for
    // a whole start and this code holds the Controller lock.
    // A listening hold the new record no longer allows loses its capture.
    set_current_translation_model(translator_model_key(next.translator));
    auto drop_hold = [&c] {
        if (c->hold_recorder) c->hold_recorder->cancel_recording();
        c->hold_started.reset();
    };
    if (c->hold_started && c->hold_is_dictation &&
        !(next.translator.enabled && next.translator.dictate)) {
        drop_hold();
    }
    if (!next.translator.enabled && c->settings.translator.enabled) {
        if (c->hold_started) drop_hold();
        (void)base::Thread::spawn_detached("tulmo-mt-stop", [] { stop_translator_engine(); });
    }

    // The overlay process: the translator's card, the in-game menu and the
    // replay grab's notice live there. Started or ended here, under the
    // Controller lock (then the overlay lock); a failed start is only logged.
    const bool overlay_wanted = settings_want_overlay(next);
    (void)(c->overlay_process ? c->overlay_process(overlay_wanted)
                              : ensure_overlay_process(overlay_wanted));
    // The first time the translator is on: the microphone opened once, so
    // that the first hold does not pay for the device's start.
    if (next.translator.enabled && next.translator.tier && !c->translator_primed) {
        c->translator_primed = true;
        prime_translator_capture();
    }

    // Bus gains: a full ring leaves the current record in force.
    if (!engine::mixer_set_bus_gain(c->mic_mixer, engine::kBusA, float(next.mic_volume)) ||
        !engine::mixer_set_bus_gain(c->speaker_mixer, engine::kBusB, float(next.speaker_volume))) {
        return std::unexpected(CommandError::queue_full());
    }
    // The microphone route: block-voice, the boost (clamped there), the
    // route and its device, and the voice changer's settings (repaired by
    // the checks above).
    if (c->mic_shared) {
        apply_ai_voice_settings(*c->mic_shared, next.voice);
        set_block_voice(*c->mic_shared, next.block_voice);
        set_voice_boost_db(*c->mic_shared, next.voice_boost_db);
        set_mic_route(*c->mic_shared, next.mic_output == MicRoute::Cable, next.voice_mic);
    }
    if (c->speaker_shared) set_speaker_device(*c->speaker_shared, next.output_device);
    c->spam_guard.enabled = next.spam_guard;
    focus_watch_wanted().store(next.pause_while_typing);
    configure_recorder(*c, c->settings, next);
    c->settings = std::move(next);
    return reload_hotkeys(c);
}

CommandStatus apply_settings_and_save(ControllerGuard& c, Settings next) {
    next = with_grab_buffer_default(c->settings, std::move(next));
    if (auto applied = apply_settings(c, std::move(next)); !applied) return applied;
    if (auto stored = put_setting(c->library, kSettingsKey, settings_to_json(c->settings));
        !stored) {
        return std::unexpected(internal(std::move(stored).error()));
    }
    return {};
}

void load_saved_settings(ControllerGuard& c, Library library) {
    c->library = std::move(library);
    c->clip_cache.clear();
    Settings restored = default_settings();
    if (auto stored = get_setting(c->library, kSettingsKey); stored && *stored) {
        if (auto decoded = settings_from_json(**stored)) restored = std::move(*decoded);
    }
    if (auto applied = apply_settings(c, std::move(restored)); !applied) {
        base::logf("geri yüklenen ayarlar geçersiz, varsayılanlar kullanılıyor: {}",
                   format_command_error(applied.error()));
        (void)apply_settings(c, default_settings());
    }
    publish_event(c->events, event::LibraryChanged{});
    publish_event(c->events, event::SettingsChanged{c->settings});
}

CommandStatus reload_hotkeys(ControllerGuard& c) {
    auto sound_hotkeys = list_hotkeys(c->library);
    if (!sound_hotkeys) return std::unexpected(internal(std::move(sound_hotkeys).error()));
    std::unordered_map<Hotkey, HotkeyAction> map;
    for (const auto& [hotkey, id] : *sound_hotkeys) {
        map.insert_or_assign(hotkey, HotkeyAction::play_sound(id));
    }
    for (const HotkeyBinding& binding : settings_hotkey_bindings(c->settings)) {
        if (hotkey_action_available(binding.action.kind)) {
            map.insert_or_assign(binding.hotkey, binding.action);
        }
    }
    c->hotkeys = std::move(map);
    return {};
}

CommandResult<std::optional<base::Json>> get_ui_setting(ControllerGuard& c, std::string_view key) {
    if (!ui_key_ok(key)) return std::unexpected(ui_key_error(key));
    auto stored = get_setting(c->library, key);
    if (!stored) return std::unexpected(internal(std::move(stored).error()));
    return std::move(*stored);
}

CommandStatus set_ui_setting(ControllerGuard& c, std::string_view key, const base::Json& value) {
    if (!ui_key_ok(key)) return std::unexpected(ui_key_error(key));
    if (auto stored = put_setting(c->library, key, value); !stored) {
        return std::unexpected(internal(std::move(stored).error()));
    }
    if (key == "ui.lang") {
        // Any value but the text "en" means Turkish.
        const std::string_view lang =
            value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : "";
        set_tray_language(lang);
        // Start-up's callback only posts to the main loop, never waits for it.
        if (c->relabel_tray) c->relabel_tray();
    }
    return {};
}

}  // namespace tulmo::core

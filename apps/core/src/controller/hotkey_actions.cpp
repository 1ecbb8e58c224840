#include "controller/hotkey_actions.h"

#include <chrono>
#include <cmath>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "base/json_read.h"
#include "base/numbers.h"
#include "platform/clipboard/clipboard.h"

#include "controller/play.h"
#include "controller/record_ops.h"
#include "controller/settings_apply.h"
#include "controller/translator_hold.h"
#include "controller/translator_turns.h"
#include "controller/voices.h"
#include "protocol/events.h"
#include "translator/overlay.h"

namespace tulmo::core {

namespace {

constexpr std::uint16_t kVkBackspace = 0x08;
constexpr std::uint16_t kVkTab = 0x09;
constexpr std::uint16_t kVkEnter = 0x0D;
constexpr std::uint16_t kVkEscape = 0x1B;

bool in(std::uint16_t vk, std::uint16_t lo, std::uint16_t hi) { return vk >= lo && vk <= hi; }

bool is_key(const Hotkey& h) { return h.trigger.kind == HotkeyTrigger::Kind::Key; }
bool command_modifier(const Hotkey& h) { return h.ctrl || h.alt || h.win; }

Hotkey bare(const Hotkey& h) { return Hotkey{false, false, false, false, h.trigger}; }

// Whether the modifier guard lets the bare key stand in for an unbound press.
bool bare_key_allowed(ModifierGuard guard, const Hotkey& pressed) {
    switch (guard) {
        case ModifierGuard::Strict:
            return false;
        case ModifierGuard::Off:
            return true;
        case ModifierGuard::Smart:
            // Shift alone never blocks; Ctrl, Alt or Win block the system's
            // and editors' own shortcut keys.
            return !is_key(pressed) || !command_modifier(pressed) ||
                   !is_shortcut_key(pressed.trigger.code);
    }
    return false;
}

// An unbound press updates the typing mark.
void mark_typing(Controller& c, const Hotkey& pressed, std::uint64_t now_ms) {
    if (!is_key(pressed)) return;
    const std::uint16_t vk = pressed.trigger.code;
    if (vk == kVkTab || vk == kVkEnter || vk == kVkEscape) {
        c.last_typed_ms.reset();
    } else if (vk == kVkBackspace || (!command_modifier(pressed) && is_typing_key(vk))) {
        c.last_typed_ms = now_ms;
    }
}

// Whether the press counts as typing into a text field.
bool typing_now(Controller& c, const Hotkey& pressed, std::uint64_t now_ms) {
    if (!is_key(pressed) || command_modifier(pressed) || !is_typing_key(pressed.trigger.code) ||
        !c.settings.pause_while_typing) {
        return false;
    }
    switch (c.focus_probe ? c.focus_probe() : FocusAnswer::Unknown) {
        case FocusAnswer::TextInput:
            return true;
        case FocusAnswer::NoTextInput:
            return false;
        case FocusAnswer::Unknown:
            break;
    }
    if (!c.last_typed_ms) return false;
    const std::uint64_t since = now_ms > *c.last_typed_ms ? now_ms - *c.last_typed_ms : 0;
    return since <= kTypingPauseMs;
}

bool held_by_session(const Controller& c, HotkeyActionKind kind, std::uint64_t now_ms) {
    for (const auto& [session, hold] : c.held_hotkeys) {
        if (hold.until_ms <= now_ms) continue;
        if (kind == HotkeyActionKind::GameMenu && hold.menu) continue;
        return true;
    }
    return false;
}

// A looping voice of the sound that still plays is stopped instead of
// starting another one.
CommandResult<HotkeyOutcome> play_or_stop_sound(ControllerGuard& c, std::int64_t sound_id) {
    const Instant now = c->now();
    std::vector<std::uint64_t> looping;
    for (const auto& [voice, sound] : c->voice_sounds) {
        if (sound != sound_id || !c->looped_voices.contains(voice)) continue;
        auto deadline = c->voice_deadlines.find(voice);
        if (deadline != c->voice_deadlines.end() && deadline->second > now)
            looping.push_back(voice);
    }
    if (!looping.empty()) {
        for (std::uint64_t voice : looping) {
            if (auto stopped = stop_voice(c, voice); !stopped)
                return std::unexpected(stopped.error());
        }
        return HotkeyOutcome::Done;
    }
    auto played = play_sound(c, sound_id, std::nullopt, 0);
    if (!played) return std::unexpected(played.error());
    return HotkeyOutcome::Done;
}

CommandResult<HotkeyOutcome> done_or(CommandStatus status) {
    if (!status) return std::unexpected(status.error());
    return HotkeyOutcome::Done;
}

PlayTarget next_target(PlayTarget t) {
    switch (t) {
        case PlayTarget::Both:
            return PlayTarget::Mic;
        case PlayTarget::Mic:
            return PlayTarget::Speaker;
        case PlayTarget::Speaker:
            return PlayTarget::Both;
    }
    return PlayTarget::Both;
}

CommandResult<HotkeyOutcome> switch_target(ControllerGuard& c) {
    Settings next = c->settings;
    next.target = next_target(next.target);
    if (auto saved = apply_settings_and_save(c, std::move(next)); !saved) {
        return std::unexpected(saved.error());
    }
    announce_target_change(c);
    return HotkeyOutcome::Done;
}

CommandResult<HotkeyOutcome> change_volume(ControllerGuard& c, double step) {
    Settings next = c->settings;
    // In tenths, so that 0.7 goes up to 0.8 and not 0.7999…
    const double tenths = std::round((next.speaker_volume + step) * 10.0);
    next.speaker_volume = std::min(20.0, std::max(0.0, tenths)) / 10.0;
    if (auto saved = apply_settings_and_save(c, std::move(next)); !saved) {
        return std::unexpected(saved.error());
    }
    announce_volume_change(c);
    return HotkeyOutcome::Done;
}

CommandResult<HotkeyOutcome> toggle_voice(ControllerGuard& c) {
    Settings next = c->settings;
    next.voice.enabled = !next.voice.enabled;
    const bool on = next.voice.enabled;
    if (auto saved = apply_settings_and_save(c, std::move(next)); !saved) {
        return std::unexpected(saved.error());
    }
    announce_voice_toggle(c, on);
    return HotkeyOutcome::Done;
}

CommandResult<HotkeyOutcome> select_voice_effect(ControllerGuard& c, std::size_t position) {
    const auto& map = c->settings.voice.hotkeys;
    if (position >= map.size()) return HotkeyOutcome::Unhandled;
    const std::string key = std::next(map.begin(), std::ptrdiff_t(position))->first;
    Settings next = c->settings;
    const bool switched_off = next.voice.enabled && next.voice.effect == key;
    next.voice.enabled = !switched_off;
    next.voice.effect = key;
    if (auto saved = apply_settings_and_save(c, std::move(next)); !saved) {
        return std::unexpected(saved.error());
    }
    announce_voice_state(c, key, switched_off);
    return HotkeyOutcome::Done;
}

CommandResult<HotkeyOutcome> perform(ControllerGuard& c, const HotkeyAction& action,
                                     const Hotkey& pressed) {
    using K = HotkeyActionKind;
    switch (action.kind) {
        case K::PlayLibrarySound:
            return play_or_stop_sound(c, action.sound_id);
        case K::StopAll:
            stop_all_voices(c);
            return HotkeyOutcome::Done;
        case K::Grab:
            // The hotkey callback starts the grab once it lets go of the lock.
            c->grab_requested = true;
            return HotkeyOutcome::Done;
        case K::RandomSound:
            return done_or(play_random_sound(c));
        case K::ReplayLast:
            if (c->last_played_id) {
                auto played = play_sound(c, *c->last_played_id, std::nullopt, 0);
                if (!played) return std::unexpected(played.error());
            }
            return HotkeyOutcome::Done;
        case K::SwitchTarget:
            return switch_target(c);
        case K::PauseHotkeys:
            c->hotkeys_paused = !c->hotkeys_paused;
            publish_event(c->events, event::HotkeyInfo{c->hotkeys_paused ? "paused" : "resumed",
                                                       std::nullopt});
            return HotkeyOutcome::Done;
        case K::VolumeUp:
            return change_volume(c, 0.1);
        case K::VolumeDown:
            return change_volume(c, -0.1);
        case K::PausePlayback: {
            auto toggled = toggle_pause_latest(c);
            if (!toggled) return std::unexpected(toggled.error());
            return HotkeyOutcome::Done;
        }
        case K::GameMenu:
            toggle_menu(c);
            return HotkeyOutcome::Done;
        case K::VoiceToggle:
            return toggle_voice(c);
        case K::VoiceHotkey:
            return select_voice_effect(c, action.index);
        case K::TranslatorHold:
            return done_or(start_translator_hold(*c, HoldKey::of(pressed.trigger), false));
        case K::DictationHold:
            return done_or(start_dictation_hold(*c, HoldKey::of(pressed.trigger)));
        case K::NextLanguage:
            return done_or(next_translator_language(c));
        case K::TranslateClipboard:
            // The number before the copy: the clipboard read waits for it to
            // change. The hotkey callback starts the read without the lock.
            c->read_request = static_cast<std::uint32_t>(platform::clipboard_sequence_number());
            return HotkeyOutcome::Done;
        default:
            // Every kind is handled above.
            return HotkeyOutcome::Unhandled;
    }
}

// Escape, with any modifiers, cancels the translator turn on the card
// before the press goes on as usual (it may also be bound).
void cancel_on_escape(ControllerGuard& c, const Hotkey& pressed) {
    if (is_key(pressed) && pressed.trigger.code == kVkEscape) (void)cancel_translator(*c);
}

// The action a press fires now, if any: bound (exactly, or bare through the
// modifier guard), not typing, not paused, not held by a UI session. An
// unbound press is remembered for the typing pause.
std::optional<HotkeyAction> resolve_hotkey(ControllerGuard& c, const Hotkey& pressed) {
    const std::uint64_t now_ms = c->now_ms();
    auto found = c->hotkeys.find(pressed);
    if (found == c->hotkeys.end() && bare_key_allowed(c->settings.modifier_guard, pressed)) {
        found = c->hotkeys.find(bare(pressed));
    }
    if (found == c->hotkeys.end()) {
        mark_typing(*c, pressed, now_ms);
        return std::nullopt;
    }
    const HotkeyAction action = found->second;
    if (typing_now(*c, pressed, now_ms)) return std::nullopt;
    if (c->hotkeys_paused && action.kind != HotkeyActionKind::PauseHotkeys) return std::nullopt;
    if (held_by_session(*c, action.kind, now_ms)) return std::nullopt;
    return action;
}

// The library sound the action plays, when it names one.
std::optional<std::int64_t> sound_to_play(const Controller& c, const HotkeyAction& action) {
    if (action.kind == HotkeyActionKind::PlayLibrarySound) return action.sound_id;
    if (action.kind == HotkeyActionKind::ReplayLast) return c.last_played_id;
    return std::nullopt;
}

// The dispatch's view of the shared Controller: the lock as two calls, the
// actions through run_hotkey_action.
class ControllerHotkeys final : public HotkeyController {
  public:
    explicit ControllerHotkeys(ControllerHandle state) : m_state(std::move(state)) {}

    void lock() override { m_guard.emplace(lock_controller(m_state)); }
    void unlock() override { m_guard.reset(); }

    bool releasing_ends_hold() override {
        return (*m_guard)->hold_started &&
               (*m_guard)->settings.translator.hold_mode == HoldMode::Hold;
    }
    void end_translator_hold(const HotkeyTrigger& trigger) override {
        core::end_translator_hold(**m_guard, HoldKey::of(trigger));
    }
    // A play whose clip is not cached gets it built with the lock let go (a
    // decoding may take the decoder child's whole time-out), then the action
    // the press fired runs under the lock again.
    base::Status run_hotkey_action(const Hotkey& hotkey) override {
        cancel_on_escape(*m_guard, hotkey);
        const std::optional<HotkeyAction> action = resolve_hotkey(*m_guard, hotkey);
        if (!action) return {};
        if (action->kind == HotkeyActionKind::RandomSound) {
            // Picked first, so that the sound whose clip is built is the one played.
            auto picked = pick_random_sound(*m_guard);
            if (!picked) return base::fail(format_command_error(picked.error()));
            if (!*picked) return {};
            TULMO_CHECK(prebuild_clip(**picked));
            auto played = play_sound(*m_guard, **picked, std::nullopt, 0);
            if (!played) return base::fail(format_command_error(played.error()));
            return {};
        }
        if (auto sound_id = sound_to_play(**m_guard, *action)) {
            TULMO_CHECK(prebuild_clip(*sound_id));
        }
        auto ran = perform(*m_guard, *action, hotkey);
        if (!ran) return base::fail(format_command_error(ran.error()));
        return {};
    }
    // The hand-over under the lock; the threads it starts take the lock
    // themselves once the callback lets go.
    void start_pending_translator_work(std::shared_ptr<HotkeyController>) override {
        TakenHoldWork work = take_hold_result(**m_guard);
        if (!work.empty()) spawn_translator_warmup(m_state, std::move(work));
    }
    std::optional<std::uint32_t> take_clipboard_translation_request() override {
        return std::exchange((*m_guard)->read_request, std::nullopt);
    }
    bool take_grab_request() override { return std::exchange((*m_guard)->grab_requested, false); }
    // The turn shows on the card; nobody waits for it.
    void translate_clipboard_from_hotkey(std::uint32_t sequence) override {
        (void)translate_clipboard(m_state, true, sequence);
    }
    // Reports through the log and the "grabbed" event; nobody waits for it.
    void save_grab() override { (void)core::save_grab(m_state); }

  private:
    // The sound's clip, when not cached or playing, built with the lock let
    // go (or joined while another builds it) and cached under it again; a
    // failed build is the action's error.
    base::Status prebuild_clip(std::int64_t sound_id) {
        auto before = clip_prebuild(*m_guard, sound_id);
        if (!before) return {};
        auto clip = build_clip_joined(m_guard, m_state, *before);
        if (!clip) return base::fail(format_command_error(clip.error()));
        (void)cache_prebuilt_clip(*m_guard, *before, *clip);
        return {};
    }

    ControllerHandle m_state;
    std::optional<ControllerGuard> m_guard;
};

}  // namespace

bool is_typing_key(std::uint16_t vk) {
    return vk == 0x20 || in(vk, 0x30, 0x39) || in(vk, 0x41, 0x5A) || in(vk, 0x60, 0x6F) ||
           in(vk, 0xBA, 0xC0) || in(vk, 0xDB, 0xDF) || vk == 0xE2;
}

bool is_shortcut_key(std::uint16_t vk) {
    return vk == kVkBackspace || vk == kVkTab || vk == kVkEnter || vk == kVkEscape ||
           in(vk, 0x20, 0x28) || vk == 0x2D || vk == 0x2E || in(vk, 0x30, 0x39) ||
           in(vk, 0x41, 0x5A) || vk == 0x73 || in(vk, 0xBA, 0xC0) || in(vk, 0xDB, 0xDF) ||
           vk == 0xE2;
}

CommandResult<HotkeyOutcome> run_hotkey_action(ControllerGuard& c, const Hotkey& pressed) {
    cancel_on_escape(c, pressed);
    const std::optional<HotkeyAction> action = resolve_hotkey(c, pressed);
    if (!action) return HotkeyOutcome::Unhandled;
    return perform(c, *action, pressed);
}

void hold_hotkeys(ControllerGuard& c, bool on,
                  const std::optional<std::pair<std::string, std::uint64_t>>& session, bool menu) {
    const std::string key = session ? session->first : std::string();
    const std::uint64_t seq = session ? session->second : 0;
    if (session) {
        auto it = c->held_hotkeys.find(key);
        if (it != c->held_hotkeys.end() && it->second.seq > seq) return;
    }
    const std::uint64_t now_ms = c->now_ms();
    std::erase_if(c->held_hotkeys, [now_ms](const auto& e) { return e.second.until_ms <= now_ms; });
    c->held_hotkeys[key] = HotkeyHold{on ? now_ms + kHotkeyHoldMs : 0, seq, menu};
}

namespace {

// How long a menu request waits for the freshly started overlay to take it.
constexpr std::chrono::milliseconds kMenuRequestWait{10'000};

bool menu_request_fresh(const Controller& c, Instant at) { return c.now() - at < kMenuRequestWait; }

}  // namespace

void toggle_menu(ControllerGuard& c) {
    // Under the Controller lock, then the overlay lock (the lock order).
    const bool started =
        c->overlay_process ? c->overlay_process(true) : ensure_overlay_process(true);
    if (started) {
        c->menu_requested_at = c->now();
        return;
    }
    if (c->menu_requested_at && menu_request_fresh(*c, *c->menu_requested_at)) return;
    c->menu_requested_at.reset();
    publish_event(c->events, event::MenuToggle{});
}

bool take_pending_menu(ControllerGuard& c) {
    const std::optional<Instant> at = std::exchange(c->menu_requested_at, std::nullopt);
    return at && menu_request_fresh(*c, *at);
}

void announce_target_change(ControllerGuard& c) {
    publish_event(c->events, event::SettingsChanged{c->settings});
    publish_event(c->events,
                  event::HotkeyInfo{"target", std::string(base::enum_word(c->settings.target))});
}

void announce_volume_change(ControllerGuard& c) {
    publish_event(c->events, event::SettingsChanged{c->settings});
    const auto percent =
        base::saturate_to_integer<std::int64_t>(std::round(c->settings.speaker_volume * 100.0));
    publish_event(c->events, event::HotkeyInfo{"volume", fmt::format("{}", percent)});
}

void announce_voice_toggle(ControllerGuard& c, bool on) {
    publish_event(c->events, event::SettingsChanged{c->settings});
    publish_event(c->events, event::HotkeyInfo{"voice", on ? "on" : "off"});
}

void announce_voice_state(ControllerGuard& c, const std::string& effect, bool switched_off) {
    publish_event(c->events, event::SettingsChanged{c->settings});
    publish_event(c->events, event::HotkeyInfo{"voice", switched_off ? "off" : effect});
}

std::shared_ptr<HotkeyController> controller_hotkeys(ControllerHandle state) {
    return std::make_shared<ControllerHotkeys>(std::move(state));
}

}  // namespace tulmo::core

/*
 * Carries translator turns from input to result: a hold's audio, typed text or the clipboard is
 * processed without the Controller lock, then the turn is delivered, kept in the history and
 * published for the card. Each slow path copies the settings and notes turn_generation at its
 * start, and compares the number again before it shows a result. cancel_translator raises that
 * number, which is how it stops work already running on another thread. Within a turn the order
 * matters: the generation check comes first, and the card deadline is set before the event that
 * carries it.
 */
#include "controller/translator_turns.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/folders.h"
#include "base/log.h"
#include "platform/clipboard/clipboard.h"
#include "platform/net/crypto.h"

#include "controller/play.h"
#include "controller/settings_apply.h"
#include "input/typing.h"
#include "protocol/events.h"
#include "speech/tts.h"
#include "translator/card.h"
#include "translator/languages.h"
#include "translator/speech_turns.h"
#include "translator/text_rules.h"
#include "translator/text_translation.h"

namespace tulmo::core {

std::atomic<std::uint64_t> turn_generation{0};

namespace {

namespace fs = std::filesystem;

TranslatorTurn error_turn(const base::Error& e) {
    TranslatorTurn t;
    t.phase = "error";
    t.error = e.text();
    return t;
}

// Needs a turn that has a text. A failed copy is only logged and leaves `copied` unset, so the
// turn itself still counts as finished.
void copy_text(TranslatorTurn& turn) {
    if (auto copied = platform::clipboard_write_text(*turn.text); !copied) {
        base::logf("çevirmen: panoya yazılamadı: {}", copied.error().text());
        return;
    }
    turn.copied = true;
}

// Deletes the spoken file whatever came after the synthesis.
struct SpokenFile {
    fs::path path;
    ~SpokenFile() {
        // The error_code form keeps a failed removal, such as a file that was never written, from
        // throwing out of a destructor.
        std::error_code ec;
        if (!path.empty()) fs::remove(path, ec);
    }
};

// Synthesis into the per-user temporary folder (never the shared /tmp), then
// playback: on the speaker only for typed text.
base::Status speak_turn(const ControllerHandle& state, const TranslatorSettings& settings,
                        const TtsVoice& voice, const std::string& text, bool typed) {
    auto dir = TULMO_TRY(base::user_temp_dir());
    // The random part keeps two turns that speak at once from sharing a file. The guard exists
    // before the synthesis, so a half-written file goes too.
    SpokenFile file{dir / fmt::format("tulmo-mt-{}.wav", platform::net::random_hex(6))};
    TULMO_CHECK(speak_text(text, voice.id, 1.0, file.path));
    auto clip = decode_file_clip(file.path);
    if (!clip) return base::fail(playback_error_to_text(clip.error()));
    (void)settings;
    // Taken only now that synthesis and decoding are over. Being declared after `file`, the lock
    // is released before the file is deleted.
    ControllerGuard c = lock_controller(state);
    auto played = play_loaded_clip(
        c, *clip, typed ? std::optional(PlayTarget::Speaker) : std::optional(PlayTarget::Both));
    if (!played) return base::fail(playback_error_to_text(played.error()));
    return {};
}

// Expects a "done" turn with a text and records in its flags what really happened to it. When
// typing or speech fails, the text goes to the clipboard instead and the phase stays "done": with
// no voice, the turn ends with error "no_voice", is copied, and still enters the history.
void deliver(const ControllerHandle& state, const TranslatorSettings& settings,
             TranslatorTurn& turn, bool may_type, bool typed_text) {
    switch (settings.output) {
        case TranslatorOutput::Type:
            // Without permission to type, this output falls through to the clipboard copy below.
            if (may_type) {
                if (auto typed = type_text_into_focus(*turn.text); typed) {
                    turn.typed = true;
                    return;
                } else {
                    base::logf("çevirmen: sohbete yazılamadı ({}), panoya kondu",
                               typed.error().text());
                }
            }
            copy_text(turn);
            return;
        case TranslatorOutput::Voice:
        case TranslatorOutput::Both: {
            auto voice = pick_tts_voice(settings);
            if (!voice) {
                turn.error = "no_voice";
                copy_text(turn);
                return;
            }
            if (auto spoken = speak_turn(state, settings, *voice, *turn.text, typed_text);
                !spoken) {
                base::logf("çevirmen: sesli çıktı çalınamadı: {}", spoken.error().text());
                turn.error = spoken.error().text();
                copy_text(turn);
                return;
            }
            turn.spoken = true;
            // Only a successful playback gets here; the failure branches above have already copied
            // the text.
            if (settings.output == TranslatorOutput::Both) copy_text(turn);
            return;
        }
        case TranslatorOutput::Clipboard:
            copy_text(turn);
            return;
    }
}

}  // namespace

void set_card_deadline(Controller& c, TranslatorTurn& turn) {
    auto stay = translator_card_stay_ms(turn);
    // No stay means the card has no time limit, so an earlier turn's deadline must not remain.
    if (!stay) {
        c.card_deadline.reset();
        turn.stay_ms.reset();
        return;
    }
    c.card_deadline = c.now() + std::chrono::milliseconds(*stay);
    // Other phases, such as "working", get a deadline here but do not carry their duration in the
    // event.
    if (turn.phase == "done" || turn.phase == "error")
        turn.stay_ms = *stay;
    else
        turn.stay_ms.reset();
}

// A hold that is still listening is cancelled whatever the card shows. Otherwise the card's
// deadline must lie ahead; one that is unset or just reached means there is nothing to cancel, and
// false is returned with nothing changed.
bool cancel_translator(Controller& c) {
    if (c.hold_started) {
        c.hold_started.reset();
        if (c.hold_recorder) c.hold_recorder->cancel_recording();
    } else if (!c.card_deadline || *c.card_deadline <= c.now()) {
        return false;
    }
    c.hold_audio.reset();
    c.hold_result.reset();
    // Work already running can't be interrupted, so it is outdated instead: a turn begun at 7
    // finds 8 when it next looks and drops its result.
    ++turn_generation;
    c.card_deadline.reset();
    TranslatorTurn turn;
    turn.phase = "cancelled";
    if (c.hold_is_dictation) turn.mode = "dictate";
    publish_event(c.events, event::Translator{translator_turn_to_json(turn)});
    base::log_line("çevirmen: Esc ile iptal edildi");
    return true;
}

void push_translator_history(Controller& c, const TranslatorTurn& turn) {
    if (turn.phase != "done" || !turn.text) return;
    // The time stamp goes on the copy; the caller's turn is left as it was.
    TranslatorTurn kept = turn;
    kept.at_ms = base::now_ms();
    // New turns go to the back and the oldest leaves at the front: the 21st turn pushes out the
    // first.
    c.turn_history.push_back(std::move(kept));
    while (c.turn_history.size() > kTranslatorHistoryTurns) c.turn_history.pop_front();
}

std::vector<TranslatorTurn> translator_history(const Controller& c) {
    return {c.turn_history.rbegin(), c.turn_history.rend()};
}

CommandStatus next_translator_language(ControllerGuard& c) {
    // Refers to the live settings, which the save below may replace, so it is not used after that
    // call and next_target is a copy.
    const TranslatorSettings& tr = c->settings.translator;
    if (!tr.enabled) return std::unexpected(CommandError::failed("sesli çevirmen kapalı"));
    if (tr.tier == TranslatorTier::Lite)
        return std::unexpected(CommandError::failed(
            "hafif kurulumda yalnız İngilizceye çevrilir; dil değiştirmek için kademeyi değiştir"));
    std::vector<std::string> candidates;
    // Unknown languages are dropped before counting, so two favourites of which one is unknown are
    // refused.
    for (const auto& f : tr.favorites)
        if (translation_language_name(f)) candidates.push_back(f);
    if (candidates.size() < 2)
        return std::unexpected(
            CommandError::failed("sık kullanılan en az iki dil seç (Ayarlar > Sesli çevirmen)"));
    // With favourites de, en, fr, the target en gives fr, and fr wraps round to de. A target
    // outside the list also starts at de.
    auto at = std::find(candidates.begin(), candidates.end(), tr.target);
    std::string next_target =
        at == candidates.end() || at + 1 == candidates.end() ? candidates.front() : *(at + 1);
    Settings next = c->settings;
    next.translator.target = next_target;
    if (auto saved = apply_settings_and_save(c, std::move(next)); !saved) return saved;
    publish_event(c->events, event::SettingsChanged{c->settings});
    TranslatorTurn turn;
    turn.phase = "done";
    turn.mode = "lang";
    turn.source = c->settings.translator.source;
    turn.target = next_target;
    set_card_deadline(*c, turn);
    publish_event(c->events, event::Translator{translator_turn_to_json(turn)});
    return {};
}

// Audio wins when both inputs are given. The engine works on a copy of the settings, so a change
// made meanwhile affects the next turn and not this one.
TranslatorTurn run_translator_turn(const ControllerHandle& state,
                                   const std::optional<engine::DecodedAudio>& audio,
                                   const std::optional<std::string>& text, bool may_type,
                                   std::optional<std::uint64_t> generation) {
    TranslatorSettings settings;
    {
        ControllerGuard c = lock_controller(state);
        settings = c->settings.translator;
    }
    // A caller that passes its generation also has cancels noticed that came before this call;
    // without one, only cancels from here on count.
    const std::uint64_t gen = generation.value_or(turn_generation.load());
    TranslatorTurn turn;
    auto made = [&]() -> base::Result<TranslatorTurn> {
        if (audio) return run_voice_translator_stt(settings, *audio);
        if (text) return translate_typed_text(*text, settings);
        return base::fail("çevrilecek bir şey yok");
    }();
    turn = made ? std::move(*made) : error_turn(made.error());
    // Stands before deliver, so a cancelled turn types, copies and speaks nothing, and also leaves
    // no history entry or event.
    if (turn_generation.load() != gen) return TranslatorTurn{.phase = "cancelled"};
    // Absence of audio marks the text as typed, which speak_turn turns into speaker-only playback.
    if (turn.phase == "done" && turn.text) deliver(state, settings, turn, may_type, !audio);
    ControllerGuard c = lock_controller(state);
    push_translator_history(*c, turn);
    // Must precede the event, because it fills in the stay_ms that the event carries.
    set_card_deadline(*c, turn);
    publish_event(c->events, event::Translator{translator_turn_to_json(turn)});
    return turn;
}

// Unlike deliver, this ignores the configured output: the text is typed, or copied when typing
// fails. Without may_type it is neither, only kept and shown.
TranslatorTurn deliver_dictation(const ControllerHandle& state, const engine::DecodedAudio& audio,
                                 bool may_type, std::optional<std::uint64_t> generation) {
    TranslatorSettings settings;
    {
        ControllerGuard c = lock_controller(state);
        settings = c->settings.translator;
    }
    const std::uint64_t gen = generation.value_or(turn_generation.load());
    auto made = run_dictation_stt(settings, audio);
    TranslatorTurn turn;
    if (made) {
        turn = std::move(*made);
    } else {
        turn = error_turn(made.error());
        // error_turn sets no mode, so it is added here for the failure to show as a dictation.
        turn.mode = "dictate";
    }
    if (turn_generation.load() != gen)
        return TranslatorTurn{.phase = "cancelled", .mode = "dictate"};
    if (may_type && turn.phase == "done" && turn.text) {
        if (auto typed = type_text_into_focus(*turn.text); typed) {
            turn.typed = true;
        } else {
            base::logf("sesle yaz: yazılamadı ({}), panoya kondu", typed.error().text());
            if (auto copied = platform::clipboard_write_text(*turn.text); copied)
                turn.copied = true;
            else
                base::logf("sesle yaz: panoya yazılamadı: {}", copied.error().text());
        }
    }
    ControllerGuard c = lock_controller(state);
    push_translator_history(*c, turn);
    set_card_deadline(*c, turn);
    publish_event(c->events, event::Translator{translator_turn_to_json(turn)});
    return turn;
}

namespace {

constexpr auto kClipboardCacheAge = std::chrono::seconds(120);
constexpr auto kCopyPoll = std::chrono::milliseconds(20);
// Looking every 20 ms for 600 ms gives at most about 30 looks. After that the caller goes on with
// whatever the clipboard holds.
constexpr auto kCopyWait = std::chrono::milliseconds(600);
constexpr auto kCopySettle = std::chrono::milliseconds(30);

TranslatorTurn read_turn(std::string phase) {
    TranslatorTurn t;
    t.phase = std::move(phase);
    t.mode = "read";
    return t;
}

// The copy the hotkey sent to the focused window lands on the clipboard a
// moment later: wait for its owner to change, then let it settle.
void wait_for_copy(std::uint32_t sequence) {
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    const auto until = std::chrono::steady_clock::now() + kCopyWait;
    while (std::chrono::steady_clock::now() < until) {
        // Tests for a different number, not a larger one, so a counter that wraps round is noticed
        // too. The cast brings both sides to the same width.
        if (static_cast<std::uint32_t>(platform::clipboard_sequence_number()) != sequence) {
            std::this_thread::sleep_for(kCopySettle);
            return;
        }
        std::this_thread::sleep_for(kCopyPoll);
    }
}

}  // namespace

TranslatorTurn translate_clipboard(const ControllerHandle& state, bool from_hotkey,
                                   std::uint32_t sequence) {
    TranslatorSettings settings;
    std::uint64_t gen = 0;
    {
        ControllerGuard c = lock_controller(state);
        // This error goes back to the caller only; no event is published and the card stays as it
        // was.
        if (!c->settings.translator.enabled) {
            TranslatorTurn t = read_turn("error");
            t.error = "sesli çevirmen kapalı";
            return t;
        }
        settings = c->settings.translator;
        // Read under the same lock as the settings, so a cancel made during the wait or the
        // translation is noticed at the end.
        gen = turn_generation.load();
    }
    if (from_hotkey) wait_for_copy(sequence);
    auto text = platform::clipboard_read_text();
    // Only the hotkey path drops such a text silently; a direct request goes on to the
    // translation.
    if (from_hotkey && text && !clipboard_translatable_text(*text)) return read_turn("cancelled");

    // Stays empty when the clipboard can't be read, which skips the cache. Otherwise it joins the
    // languages and the trimmed text with a separator, so "a" and "bc" can't look like "ab" and
    // "c", and a copy that differs only in outer white space matches.
    std::optional<std::string> key;
    if (text) {
        key = fmt::format(
            "{}\x01"
            "{}\x01"
            "{}\x01"
            "{}",
            settings.source, settings.target, settings.dictate_lang, trim_text_white_space(*text));
        ControllerGuard c = lock_controller(state);
        // The same text is already being translated, so a second press ends here without touching
        // the card.
        if (c->clipboard_in_flight == key) return read_turn("cancelled");
        // An entry 119 seconds old is shown again; at 120 the text is translated anew. A hit does
        // not renew made_at and adds no second history entry.
        if (c->clipboard_cache && c->clipboard_cache->key == *key &&
            c->now() - c->clipboard_cache->made_at < kClipboardCacheAge) {
            TranslatorTurn turn = c->clipboard_cache->turn;
            set_card_deadline(*c, turn);
            turn.at_ms = base::now_ms();
            publish_event(c->events, event::Translator{translator_turn_to_json(turn)});
            return turn;
        }
        // Set under the lock that made the check above, so two callers can't both claim the same
        // text.
        c->clipboard_in_flight = key;
    }
    {
        ControllerGuard c = lock_controller(state);
        TranslatorTurn working = read_turn("working");
        // This deadline is what lets cancel_translator reach the turn while it works.
        set_card_deadline(*c, working);
        publish_event(c->events, event::Translator{translator_turn_to_json(working)});
    }

    TranslatorTurn turn;
    if (!text) {
        turn = read_turn("error");
        turn.error = text.error().text();
    } else if (auto done = translate_clipboard_text(*text, settings); done) {
        turn = std::move(*done);
    } else {
        turn = read_turn("error");
        turn.error = done.error().text();
    }

    ControllerGuard c = lock_controller(state);
    // Cleared before the generation check, or a cancelled turn would block its text from then on.
    // The comparison spares a key that another turn has put there since.
    if (key && c->clipboard_in_flight == key) c->clipboard_in_flight.reset();
    if (turn_generation.load() != gen) return read_turn("cancelled");
    // Errors are not cached, so the same text can be tried again at once. The turn is stored
    // before its stay and time are set, as a cache hit sets both afresh.
    if (turn.phase == "done" && key) c->clipboard_cache = {*key, c->now(), turn};
    push_translator_history(*c, turn);
    set_card_deadline(*c, turn);
    turn.at_ms = base::now_ms();
    publish_event(c->events, event::Translator{translator_turn_to_json(turn)});
    return turn;
}

}  // namespace tulmo::core

#pragma once

// Translator turns and their delivery: a typed text translated, then copied,
// typed into the focused window or spoken as configured; the history of
// finished turns, the card's deadline and the cancel of a showing card.
//
// run_translator_turn takes the Controller lock itself, only around its
// state changes (the settings copy, the playback, the history and the
// event); the engine, typing, the clipboard and speech synthesis run
// without it. The other operations run under the caller's lock.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "controller/controller.h"
#include "protocol/results_speech.h"

namespace tulmo::core {

inline constexpr std::size_t kTranslatorHistoryTurns = 20;

// Raised by every cancel; a turn that finds it changed after its slow steps
// delivers, keeps and publishes nothing.
extern std::atomic<std::uint64_t> turn_generation;

// The card's duration for `turn`: sets `card_deadline` and, for "done" and
// "error", the turn's `stay_ms`.
void set_card_deadline(Controller& c, TranslatorTurn& turn);

// Cancels a listening hold (its capture dropped), an ended hold not yet
// taken, and the turn under way while the card shows (its deadline lies
// ahead). Whether something was cancelled.
bool cancel_translator(Controller& c);

// Keeps a copy of a finished turn ("done" with a text), stamped now.
void push_translator_history(Controller& c, const TranslatorTurn& turn);
// The kept turns, newest first.
std::vector<TranslatorTurn> translator_history(const Controller& c);

// Makes the next known favourite the target, stores the settings and shows
// the new pair on the card. Under the caller's lock.
CommandStatus next_translator_language(ControllerGuard& c);

// A turn over a hold's capture or over typed text (neither: nothing to
// translate); never fails: an error is a turn with "phase" "error".
// `may_type` allows the "type" output; `generation` is the one the turn
// belongs to (now when absent).
TranslatorTurn run_translator_turn(const ControllerHandle& state,
                                   const std::optional<engine::DecodedAudio>& audio,
                                   const std::optional<std::string>& text, bool may_type,
                                   std::optional<std::uint64_t> generation);

// A dictation turn over a hold's capture: typed into the focused window
// (copied when that fails) only with `may_type`; shown and kept like the
// translator's turns.
TranslatorTurn deliver_dictation(const ControllerHandle& state, const engine::DecodedAudio& audio,
                                 bool may_type, std::optional<std::uint64_t> generation);

// Translates the clipboard's text into the user's own language and shows it
// on the card (nothing is copied, typed or spoken); never fails: an error is
// a turn with "phase" "error". From the hotkey it first waits briefly for
// the copy the hotkey asked for (the sequence number rising past `sequence`)
// and drops a text with nothing worth translating.
TranslatorTurn translate_clipboard(const ControllerHandle& state, bool from_hotkey,
                                   std::uint32_t sequence);

}  // namespace tulmo::core

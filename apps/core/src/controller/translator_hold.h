#pragma once

// The push-to-talk hold of the voice translator and of dictation: a hold
// records the microphone on `hold_recorder` while its key is held, ends on
// the release (a second press in "toggle" mode, the UI's end, or after 30
// s), and leaves its capture for a turn. The hand-over takes that capture
// and the hold's language pair out of the Controller; the work then runs on
// threads of its own ("tulmo-mt" for the turn, "tulmo-mt-warm" for the
// engine's warm-up).
//
// Every operation but the spawns runs under the caller's Controller lock;
// the spawns are made without it (they only start threads).

#include <chrono>
#include <optional>

#include "controller/controller.h"
#include "controller/hold_state.h"

namespace tulmo::core {

// A hold open longer than this ends by itself.
inline constexpr std::chrono::seconds kHoldLimit{30};

// The language pair a hold of this kind warms the engine up for; none for
// the lite tier (whisper alone) or a dictation without proofreading.
std::optional<HoldPlan> hold_plan_for(const TranslatorSettings& settings, bool dictation);

// Starts a hold: the set-up checks, then the capture ("listening"). A press
// while a hold listens only ends it in "toggle" mode with the same key.
CommandStatus start_translator_hold(Controller& c, HoldKey key, bool dictation);
// The same for dictation; "sesle yaz kapalı" while dictation is off.
CommandStatus start_dictation_hold(Controller& c, HoldKey key);
// Ends the hold `key` started: its capture becomes the pending turn
// ("working"). A capture that gives no audio ends without a turn.
void end_translator_hold(Controller& c, HoldKey key);
// The 30-second limit: ends a hold that has been open too long.
void end_overlong_hold(Controller& c);

// Publishes the card's "listening" or "working" for the hold.
void set_translator_state(Controller& c, const char* phase);

// What the hand-over took: the warm-up's pair and an ended hold's capture.
struct PendingHold {
    engine::DecodedAudio audio;
    HoldResult result;
};
struct TakenHoldWork {
    std::optional<HoldPlan> plan;
    std::optional<PendingHold> ended;
    bool empty() const { return !plan && !ended; }
};
TakenHoldWork take_hold_result(Controller& c);

// Starts "tulmo-mt-warm" for a taken plan and "tulmo-mt" for a taken
// capture. A thread that cannot start is dropped with its work.
void spawn_translator_warmup(const ControllerHandle& state, TakenHoldWork work);

// The body of "tulmo-mt": the dictation's or the translator's turn over the
// capture, with the generation of its hold; the turn is published there.
void run_speech_turn(const ControllerHandle& state, PendingHold hold);

// Opens and closes the microphone once on a recorder of its own
// ("tulmo-mt-prime"), so that the first hold does not wait for the device.
void prime_translator_capture();

}  // namespace tulmo::core

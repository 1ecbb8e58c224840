/*
 * Runs one microphone hold at a time through fields of the Controller. An engaged `hold_started`
 * means the recorder is capturing. Ending the hold turns that into `hold_audio` and `hold_result`,
 * which `take_hold_result` moves out together with any `hold_plan`. The caller takes the work
 * under its lock and then gives it to `spawn_translator_warmup`, which starts up to two detached
 * threads. The generation stored when the hold ends travels with the audio into the turn.
 */
#include "controller/translator_hold.h"

#include <thread>
#include <utility>

#include "base/folders.h"
#include "base/log.h"
#include "base/thread.h"

#include "controller/translator_turns.h"
#include "protocol/events.h"
#include "speech/stt_engine.h"
#include "translator/overlay.h"
#include "translator/speech_turns.h"
#include "translator/translation_models.h"

namespace tulmo::core {

namespace {

constexpr auto kPrimeOpen = std::chrono::milliseconds(300);

CommandStatus failed(std::string text) {
    return std::unexpected(CommandError::failed(std::move(text)));
}

}  // namespace

// A dictation target different from the spoken language wins over proofreading: "tr" with target
// "de" plans tr to de even with `dictate_fix` on, while target "tr" falls through to the "fix"
// plan.
std::optional<HoldPlan> hold_plan_for(const TranslatorSettings& s, bool dictation) {
    if (!s.tier || *s.tier == TranslatorTier::Lite) return std::nullopt;
    if (!dictation) return HoldPlan{s.source == "auto" ? "tr" : s.source, *s.tier, s.target};
    if (s.dictate_target && *s.dictate_target != s.dictate_lang)
        return HoldPlan{s.dictate_lang, *s.tier, *s.dictate_target};
    if (s.dictate_fix) return HoldPlan{s.dictate_lang, *s.tier, "fix"};
    return std::nullopt;
}

CommandStatus start_translator_hold(Controller& c, HoldKey key, bool dictation) {
    const TranslatorSettings& s = c.settings.translator;
    if (!s.enabled) return failed("sesli çevirmen kapalı");
    if (!s.tier) return failed("sesli çevirmen kurulu değil — Ayarlar > Çevirmen");
    const bool complete = whisper_cpu_engine_installed() && whisper_model_installed(s.stt) &&
                          (*s.tier == TranslatorTier::Lite ||
                           (llama_engine_installed() && fast_translation_model_installed()));
    if (!complete) return failed("çevirmen dosyaları eksik — Ayarlar > Çevirmen'den yeniden kur");
    // A press during an open hold reports success whether it ends the hold or is ignored, so key
    // repeat shows no error.
    if (c.hold_started) {
        if (s.hold_mode == HoldMode::Toggle && key == c.hold_key) end_translator_hold(c, key);
        return {};
    }
    // The result is dropped on purpose: a hold records even when the overlay does not come up.
    if (s.overlay)
        (void)(c.overlay_process ? c.overlay_process(true) : ensure_overlay_process(true));
    std::optional<HoldPlan> plan = hold_plan_for(s, dictation);
    if (!c.hold_recorder) return failed("mikrofon açılamadı: kaydedici yok");
    if (auto started = c.hold_recorder->start_recording(RecordSource::Mic, std::nullopt); !started)
        return failed("mikrofon açılamadı: " + started.error().text());
    // The hold fields are written only after the recorder has started, so a refused start leaves
    // them as they were. They must be set before the state is published, which reads
    // `hold_is_dictation`.
    c.hold_key = key;
    c.hold_started = c.now();
    c.hold_is_dictation = dictation;
    c.hold_plan = std::move(plan);
    set_translator_state(c, "listening");
    return {};
}

CommandStatus start_dictation_hold(Controller& c, HoldKey key) {
    if (!c.settings.translator.dictate) return failed("sesle yaz kapalı");
    return start_translator_hold(c, key, true);
}

void end_translator_hold(Controller& c, HoldKey key) {
    if (!c.hold_started || !(key == c.hold_key)) return;
    // Cleared before the capture is checked, so a recording without audio still closes the hold
    // and the next press can start one.
    c.hold_started.reset();
    std::optional<engine::DecodedAudio> audio =
        c.hold_recorder ? c.hold_recorder->stop_recording() : std::nullopt;
    if (!audio) return;
    c.hold_audio = std::move(*audio);
    c.hold_result =
        HoldResult{turn_generation.load(), c.hold_is_dictation, key.kind != HoldKey::Kind::Ui};
    set_translator_state(c, "working");
}

void end_overlong_hold(Controller& c) {
    // The comparison is strict: a hold of exactly 30 s stays open. Passing the hold's own key
    // satisfies the key check in `end_translator_hold`.
    if (c.hold_started && c.now() - *c.hold_started > kHoldLimit)
        end_translator_hold(c, c.hold_key);
}

void set_translator_state(Controller& c, const char* phase) {
    TranslatorTurn turn;
    turn.phase = phase;
    if (c.hold_is_dictation) {
        const TranslatorSettings& s = c.settings.translator;
        turn.mode = "dictate";
        turn.source = s.dictate_lang;
        turn.target = s.dictate_target.value_or(s.dictate_lang);
    }
    set_card_deadline(c, turn);
    publish_event(c.events, event::Translator{translator_turn_to_json(turn)});
}

TakenHoldWork take_hold_result(Controller& c) {
    TakenHoldWork work;
    // `std::exchange` leaves nullopt behind. A plain move would keep the optionals engaged, and a
    // second call would hand the same work over again.
    work.plan = std::exchange(c.hold_plan, std::nullopt);
    auto audio = std::exchange(c.hold_audio, std::nullopt);
    auto result = std::exchange(c.hold_result, std::nullopt);
    if (audio && result) work.ended = PendingHold{std::move(*audio), *result};
    return work;
}

void spawn_translator_warmup(const ControllerHandle& state, TakenHoldWork work) {
    if (work.plan) {
        (void)base::Thread::spawn_detached("tulmo-mt-warm", [plan = std::move(*work.plan)] {
            warm_translator_engine(plan.from, plan.to, plan.tier);
        });
    }
    if (work.ended) {
        (void)base::Thread::spawn_detached("tulmo-mt",
                                           [state, hold = std::move(*work.ended)]() mutable {
                                               // The lambda is `mutable` because it moves its
                                               // captured audio out; as a const member it would be
                                               // copied.
                                               run_speech_turn(state, std::move(hold));
                                           });
    }
}

void run_speech_turn(const ControllerHandle& state, PendingHold hold) {
    const bool may_type = hold.result.from_hotkey;
    if (hold.result.dictation)
        (void)deliver_dictation(state, hold.audio, may_type, hold.result.generation);
    else
        (void)run_translator_turn(state, std::move(hold.audio), std::nullopt, may_type,
                                  hold.result.generation);
}

void prime_translator_capture() {
    (void)base::Thread::spawn_detached("tulmo-mt-prime", [] {
        auto folder = base::user_temp_dir();
        if (!folder) return;
        Recorder recorder(*folder);
        if (recorder.start_recording(RecordSource::Mic, std::nullopt)) {
            // Keeps the device open for 300 ms before the recording is cancelled; a missing temp
            // folder or a failed start ends the thread quietly.
            std::this_thread::sleep_for(kPrimeOpen);
            recorder.cancel_recording();
        }
    });
}

}  // namespace tulmo::core

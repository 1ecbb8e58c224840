/*
 * Runs the voice, dictation, proofreading and warm-up steps against a scripted World, whose seams
 * answer from plain fields and record what they were asked. A test sets the fields, passes the
 * seams to a step, then reads the returned turn together with the recorded calls. The recordings
 * also prove what did not happen: a refused capture has to leave whisper and the installer
 * untouched. Two kinds of failure are kept apart, a turn with phase "error" and a code word, and a
 * failed Result that carries the message of the seam. The captured log is read as well, because a
 * failed warm-up shows nowhere else.
 */
#include "translator/speech_turns.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/captured_log.h"

#include "translator/prompts.h"

namespace tulmo::core {
namespace {

using base::testing::captured_log_count;

// A capture of `seconds` at 16 kHz mono holding `level` in every sample.
engine::DecodedAudio capture(double seconds, float level = 0.3f, std::uint32_t rate = 16000) {
    // Rounding, not truncation, keeps the limit tests exact: 0.35 s at 16000 Hz must give 5600
    // samples even if the floating-point product lands a hair below that.
    return {std::vector<float>(std::size_t(std::llround(seconds * rate)), level), rate, 1};
}

// The outside world of a speech step, scripted and recorded.
struct World {
    bool installed = true;
    // The text is raw whisper output, without capital or full stop, so the expected "Merhaba
    // nasılsın." also shows that the step finished the sentence.
    Transcript heard{"merhaba nasılsın", "tr", {}, {}};
    std::optional<std::string> whisper_error;
    // Fails both translate and ensure_engine, so one field covers a voice translation, a
    // proofreading and a warm-up. completion has a separate error, which lets a test start the
    // engine and then lose it.
    std::optional<std::string> engine_error;
    std::string answer = "Hello, how are you?";
    std::optional<std::string> completion_error;

    struct WhisperCall {
        std::string language;
        bool translate;
        std::optional<std::string> prompt;
        bool gpu;
    };
    std::vector<WhisperCall> whisper_calls;
    std::vector<std::string> translations;  // "src>dst:text"
    std::vector<std::string> ensured;       // "src>dst"
    std::vector<std::string> prompts;
    int installs = 0;

    // The lambdas hold `this` and read the fields at call time. The World must therefore outlive
    // the seams and stay where it is, and a test may change a field between two runs without
    // losing the earlier recordings.
    SpeechSeams seams() {
        SpeechSeams s;
        s.installed = [this](SttQuality, bool) { return installed; };
        s.install = [this](SttQuality) -> base::Result<SttPaths> {
            ++installs;
            return SttPaths{"/w/whisper-cli", "/w/model.bin"};
        };
        s.whisper = [this](const SttPaths&, const engine::DecodedAudio&, std::string_view lang,
                           bool translate, std::optional<std::string> prompt,
                           bool gpu) -> base::Result<Transcript> {
            // Recorded before the scripted error is returned, so a failed run still counts as a
            // call. The translate and ensure_engine fakes keep the same order.
            whisper_calls.push_back({std::string(lang), translate, std::move(prompt), gpu});
            if (whisper_error) return base::fail(*whisper_error);
            return heard;
        };
        s.translate = [this](TranslatorTier, std::string_view text, std::string_view src,
                             std::string_view dst) -> base::Result<std::string> {
            translations.push_back(fmt::format("{}>{}:{}", src, dst, text));
            if (engine_error) return base::fail(*engine_error);
            return answer;
        };
        s.ensure_engine = [this](TranslatorTier, std::string_view src,
                                 std::string_view dst) -> base::Status {
            ensured.push_back(fmt::format("{}>{}", src, dst));
            if (engine_error) return base::fail(*engine_error);
            return {};
        };
        s.completion = [this](std::string_view prompt,
                              std::uint32_t tokens) -> base::Result<std::string> {
            // Checked inside the fake, so any test that reaches the completion also pins the token
            // limit of the proofreading.
            EXPECT_EQ(tokens, 384u);
            prompts.emplace_back(prompt);
            if (completion_error) return base::fail(*completion_error);
            return answer;
        };
        return s;
    }
};

// A set-up translator from Turkish to English. Passing std::nullopt as the tier stands for one
// that was never set up, which the steps refuse with "çevirmen kurulu değil".
TranslatorSettings settings(std::optional<TranslatorTier> tier = TranslatorTier::Cpu) {
    TranslatorSettings s;
    s.enabled = true;
    s.tier = tier;
    s.source = "tr";
    s.target = "en";
    return s;
}

// An unexpected success gives "(a turn)", so the comparison fails with a readable text instead of
// asking a successful Result for its error.
std::string error_of(const base::Result<TranslatorTurn>& r) {
    return r ? "(a turn)" : r.error().text();
}

TEST(SpeechSteps, CaptureLengthAndPeakRules) {
    // 0.35 s exactly is long enough; one frame less is not.
    World w;
    auto s = settings();
    EXPECT_EQ(run_voice_translator_stt(s, capture(0.35), w.seams())->phase, "done");
    // 5599 samples at 16000 Hz are 0.3499 s, just under the 0.35 s limit.
    auto short_one = capture(0.35);
    short_one.samples.pop_back();
    EXPECT_EQ(run_voice_translator_stt(s, short_one, w.seams())->error, "too_short");
    // No channels: no duration; a rate of 0 counts as 1 Hz.
    EXPECT_EQ(capture_seconds({std::vector<float>(48000, 0.3f), 48000, 0}), 0.0);
    // Four samples in two channels are two frames, and at the substituted rate of 1 Hz two frames
    // last 2 seconds.
    EXPECT_EQ(capture_seconds({std::vector<float>(4, 0.3f), 0, 2}), 2.0);
    EXPECT_EQ(
        run_voice_translator_stt(s, {std::vector<float>(48000, 0.3f), 48000, 0}, w.seams())->error,
        "too_short");
    // A peak of exactly 0.01 is speech; NaN does not raise it; silence is silent.
    EXPECT_EQ(run_voice_translator_stt(s, capture(1.0, 0.01f), w.seams())->phase, "done");
    // One second long, so the length check passes and the peak decides. The largest magnitude
    // comes from the negative sample: 0.009 is below 0.01, and the NaN beside it must neither
    // count as loud nor wipe out the value.
    auto quiet = capture(1.0, 0.0f);
    quiet.samples[10] = std::numeric_limits<float>::quiet_NaN();
    quiet.samples[11] = -0.009f;
    EXPECT_FLOAT_EQ(capture_peak(quiet), 0.009f);
    using Step = base::Result<TranslatorTurn> (*)(const TranslatorSettings&,
                                                  const engine::DecodedAudio&, const SpeechSeams&);
    // Function pointers carry no default arguments, so the seams have to be passed here. Both
    // steps must refuse a quiet capture in the same way.
    for (Step step : {Step(&run_voice_translator_stt), Step(&run_dictation_stt)}) {
        auto turn = step(s, quiet, w.seams());
        ASSERT_TRUE(turn);
        EXPECT_EQ(turn->phase, "error");
        EXPECT_EQ(turn->error, "silent");
        // Whisper did not run, so there is no time to report and no text or source language
        // either.
        EXPECT_FALSE(turn->stt_ms || turn->text || turn->source);
    }
    // Nothing was run for the refused captures, nothing installed.
    EXPECT_EQ(w.whisper_calls.size(), 2u);
    // The two runs that ended in "done" are the ones that reached install and whisper; the
    // captures refused for length or peak stopped before both.
    EXPECT_EQ(w.installs, 2);
}

TEST(SpeechSteps, SetUpChecksComeBeforeTheAudio) {
    World w;
    // No samples at all, which would be "too_short" on a working set-up. Getting the set-up
    // message instead proves that the set-up is checked first.
    const engine::DecodedAudio empty{};
    EXPECT_EQ(error_of(run_voice_translator_stt(settings(std::nullopt), empty, w.seams())),
              "çevirmen kurulu değil");
    EXPECT_EQ(error_of(run_dictation_stt(settings(std::nullopt), empty, w.seams())),
              "çevirmen kurulu değil");
    w.installed = false;
    EXPECT_EQ(error_of(run_voice_translator_stt(settings(), empty, w.seams())),
              "çevirmen dosyaları eksik — Ayarlar > Çevirmen'den kur");
    // Dictation: "too_short" comes before every language rule.
    w.installed = true;
    // Lite into German would be refused with "lite_only_en", but 0.34 s is also too short, and the
    // length has to win.
    auto lite = settings(TranslatorTier::Lite);
    lite.dictate_target = "de";
    EXPECT_EQ(run_dictation_stt(lite, capture(0.34), w.seams())->error, "too_short");
    EXPECT_TRUE(w.whisper_calls.empty());
}

TEST(SpeechSteps, VoiceTurnOutcomes) {
    // One row per route a voice turn can take: the engine translates, whisper itself translates,
    // or the text is passed on as heard. `detected` is the language the fake whisper reports,
    // which matters when the source is "auto".
    struct Row {
        const char* name;
        TranslatorTier tier;
        const char* source;
        const char* target;
        const char* detected;
        // Expected: whisper's translate flag, the engine asked, text, heard, source.
        bool whisper_translates;
        bool engine;
        const char* text;
        const char* heard;
        const char* turn_source;
    };
    // The answer of the engine and the text of whisper differ, so `text` tells which of them ended
    // up in the turn. In "lite into English" whisper is told to translate, and the scripted
    // transcript stands for its English output. In "lite into German" no one translates, and the
    // turn still names "de" as its target.
    const Row rows[] = {
        {"translated", TranslatorTier::Cpu, "tr", "en", "tr", false, true, "Hello, how are you?",
         "Merhaba nasılsın.", "tr"},
        {"same language", TranslatorTier::Gpu, "tr", "tr", "tr", false, false, "Merhaba nasılsın.",
         nullptr, "tr"},
        {"auto finds the target", TranslatorTier::Cpu, "auto", "en", "en", false, false,
         "Merhaba nasılsın.", nullptr, "en"},
        {"auto translated", TranslatorTier::Cpu, "auto", "en", "tr", false, true,
         "Hello, how are you?", "Merhaba nasılsın.", "tr"},
        {"lite into English", TranslatorTier::Lite, "auto", "en", "tr", true, false,
         "Merhaba nasılsın.", nullptr, "tr"},
        {"lite from English", TranslatorTier::Lite, "en", "en", "en", false, false,
         "Merhaba nasılsın.", nullptr, "en"},
        {"lite into German", TranslatorTier::Lite, "tr", "de", "tr", false, false,
         "Merhaba nasılsın.", nullptr, "tr"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        World w;
        w.heard.lang = r.detected;
        auto s = settings(r.tier);
        s.source = r.source;
        s.target = r.target;
        auto turn = run_voice_translator_stt(s, capture(1.0), w.seams());
        ASSERT_TRUE(turn) << turn.error().text();
        EXPECT_EQ(turn->phase, "done");
        ASSERT_EQ(w.whisper_calls.size(), 1u);
        // The configured source goes to whisper as it is, "auto" included; the detected language
        // appears later, in the turn.
        EXPECT_EQ(w.whisper_calls[0].language, r.source);
        EXPECT_EQ(w.whisper_calls[0].translate, r.whisper_translates);
        // The primer belongs to dictation. A voice turn has to pass no prompt at all, not an empty
        // one.
        EXPECT_FALSE(w.whisper_calls[0].prompt);
        EXPECT_EQ(w.whisper_calls[0].gpu, r.tier == TranslatorTier::Gpu);
        EXPECT_EQ(w.translations.size(), r.engine ? 1u : 0u);
        EXPECT_EQ(turn->text, r.text);
        // `heard` is set when the engine made a new text from the transcript. Otherwise `text`
        // already is the transcript and a second copy would say nothing new.
        EXPECT_EQ(turn->heard, r.heard ? std::optional<std::string>(r.heard) : std::nullopt);
        EXPECT_EQ(turn->source, r.turn_source);
        EXPECT_EQ(turn->target, r.target);
        // mt_ms is present even in the rows where the engine was not asked.
        EXPECT_TRUE(turn->stt_ms && turn->mt_ms);
        EXPECT_FALSE(turn->mode || turn->at_ms || turn->stay_ms || turn->copied || turn->typed);
    }
}

TEST(SpeechSteps, VoiceTurnErrorsAndNoSpeech) {
    base::testing::install_captured_log();
    World w;
    // White space alone counts as no speech. Whisper did run, so stt_ms is set, while the
    // translation was never reached and mt_ms stays empty.
    w.heard.text = " \t ";
    auto turn = run_voice_translator_stt(settings(), capture(1.0), w.seams());
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->error, "no_speech");
    EXPECT_TRUE(turn->stt_ms);
    EXPECT_FALSE(turn->mt_ms);
    EXPECT_TRUE(w.translations.empty());

    w.heard.text = "merhaba nasılsın";
    w.engine_error = "çeviri motoru açılamadı (kod 1)";
    EXPECT_EQ(error_of(run_voice_translator_stt(settings(), capture(1.0), w.seams())),
              "çeviri motoru açılamadı (kod 1)");
    // engine_error is still set from the step above. Getting the whisper message shows that
    // recognition comes first and that its failure ends the turn.
    w.whisper_error = "yazıya dökme başarısız";
    EXPECT_EQ(error_of(run_voice_translator_stt(settings(), capture(1.0), w.seams())),
              "yazıya dökme başarısız");

    World ok;
    ASSERT_TRUE(run_voice_translator_stt(settings(), capture(1.0), ok.seams()));
    EXPECT_EQ(ok.translations, (std::vector<std::string>{"tr>en:Merhaba nasılsın."}));
    // 19 is the length of "Hello, how are you?", the translated text; the finished Turkish
    // sentence has 17 characters. The time after the prefix varies, so the match stops before it.
    EXPECT_GE(captured_log_count("çevirmen: tr→en 19 karakter, yazıya dökme "), 1);
}

TEST(SpeechSteps, DictationLanguagesPrimersAndLite) {
    struct Row {
        const char* name;
        TranslatorTier tier;
        const char* lang;
        std::optional<std::string> target;
        const char* whisper_lang;
        bool translate;
        // An empty string and std::nullopt differ here: German has no primer but still passes "",
        // while a run in which whisper translates passes no prompt.
        std::optional<std::string> prompt;
        const char* turn_target;
    };
    const std::string tr(dictation_primer("tr")), en(dictation_primer("en"));
    EXPECT_EQ(tr.size(), 132u);
    EXPECT_EQ(en.size(), 113u);
    // A target that equals the spoken language, or is not a known one, means no translation, which
    // is why Lite accepts "tr" and "xx" here. In both rows the turn names the spoken language as
    // its target.
    const Row rows[] = {
        {"Turkish", TranslatorTier::Cpu, "tr", std::nullopt, "tr", false, tr, "tr"},
        {"unknown is Turkish", TranslatorTier::Cpu, "auto", std::nullopt, "tr", false, tr, "tr"},
        {"English", TranslatorTier::Cpu, "en", std::nullopt, "en", false, en, "en"},
        {"German, empty primer", TranslatorTier::Cpu, "de", std::nullopt, "de", false, "", "de"},
        {"target equal", TranslatorTier::Lite, "tr", "tr", "tr", false, tr, "tr"},
        {"target unknown", TranslatorTier::Lite, "tr", "xx", "tr", false, tr, "tr"},
        {"lite into English", TranslatorTier::Lite, "tr", "en", "tr", true, std::nullopt, "en"},
        {"into German", TranslatorTier::Cpu, "tr", "de", "tr", false, tr, "de"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        World w;
        w.heard.text = "ben geliyormusun";
        w.answer = "Ich komme";
        auto s = settings(r.tier);
        s.dictate_lang = r.lang;
        s.dictate_target = r.target;
        // Proofreading is off, so the rows depend on language handling alone.
        s.dictate_fix = false;
        auto turn = run_dictation_stt(s, capture(1.0), w.seams());
        ASSERT_TRUE(turn) << turn.error().text();
        EXPECT_EQ(turn->mode, "dictate");
        EXPECT_EQ(turn->phase, "done");
        ASSERT_EQ(w.whisper_calls.size(), 1u);
        EXPECT_EQ(w.whisper_calls[0].language, r.whisper_lang);
        EXPECT_EQ(w.whisper_calls[0].translate, r.translate);
        EXPECT_EQ(w.whisper_calls[0].prompt, r.prompt);
        EXPECT_EQ(turn->target, r.turn_target);
        EXPECT_EQ(turn->source, r.whisper_lang);
    }
    // Lite into another known language: refused before whisper runs.
    World w;
    auto lite = settings(TranslatorTier::Lite);
    lite.dictate_target = "de";
    auto refused = run_dictation_stt(lite, capture(1.0), w.seams());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, "lite_only_en");
    EXPECT_EQ(refused->mode, "dictate");
    EXPECT_TRUE(w.whisper_calls.empty());
    // The refusal also comes before install, so a request that cannot be met puts no files back.
    EXPECT_EQ(w.installs, 0);
}

TEST(SpeechSteps, DictationCleanUpAndProofreading) {
    base::testing::install_captured_log();
    struct Row {
        const char* name;
        const char* heard;
        const char* answer;
        // Set in the one row where the engine does not start; the text then has to be the result
        // of the rules alone.
        std::optional<std::string> engine_error;
        bool fix;
        TranslatorTier tier;
        const char* text;
        std::optional<std::string> turn_heard;
        const char* log;
    };
    // In "accepted, changed" the correction is taken in part: "gidecek misin" and "Ben de" come
    // from the model, but "gitcem" stays where the model wrote "gideceğim". The rules leave
    // "gidicekmisin" fused, because it holds "icekm" and not "ecekm", so `heard` still shows it.
    // In "accepted, unchanged" the model returns what the rules had made already, and `heard`
    // stays empty.
    const Row rows[] = {
        {"accepted, unchanged", "ben geliyormusun", "Ben geliyor musun?", std::nullopt, true,
         TranslatorTier::Cpu, "Ben geliyor musun?", std::nullopt, " ms (yapay zekâ)"},
        {"accepted, changed", "yarın okula gidicekmisin bende gitcem",
         "Yarın okula gidecek misin? Ben de gideceğim.", std::nullopt, true, TranslatorTier::Cpu,
         "Yarın okula gidecek misin? Ben de gitcem.",
         std::string("Yarın okula gidicekmisin bende gitcem."), " ms (yapay zekâ)"},
        {"meaning changed", "ben geliyormusun", "Ben de geliyorum, sen geliyor musun?",
         std::nullopt, true, TranslatorTier::Cpu, "Ben geliyor musun?", std::nullopt,
         "sesle yaz: yazım düzeltmesi anlamı değiştirdi, ham metin kullanıldı"},
        {"engine failed", "ben geliyormusun", "", std::string("çeviri motoru açılamadı (kod 1)"),
         true, TranslatorTier::Cpu, "Ben geliyor musun?", std::nullopt,
         "sesle yaz: yazım düzeltmesi çalışmadı: çeviri motoru açılamadı (kod 1)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        World w;
        w.heard.text = r.heard;
        w.answer = r.answer;
        w.engine_error = r.engine_error;
        auto s = settings(r.tier);
        s.dictate_fix = r.fix;
        // The first two rows expect the same log text, so the count is compared with the one taken
        // before the run, not with 1.
        const int before = captured_log_count(r.log);
        auto turn = run_dictation_stt(s, capture(1.0), w.seams());
        ASSERT_TRUE(turn) << turn.error().text();
        EXPECT_EQ(turn->text, r.text);
        EXPECT_EQ(turn->heard, r.turn_heard);
        EXPECT_EQ(captured_log_count(r.log), before + 1);
        // Proofreading asks for the engine under the pair "tr>fix", with "fix" in the place of a
        // target language.
        EXPECT_EQ(w.ensured, (std::vector<std::string>{"tr>fix"}));
        if (!r.engine_error) {
            ASSERT_EQ(w.prompts.size(), 1u);
            const std::string cleaned_first =
                r.turn_heard.value_or(std::string("Ben geliyor musun?"));
            // The prompt ends with the text after the rules and the capital and end mark were
            // applied, so the model sees "Ben geliyor musun?" and not the raw "ben geliyormusun".
            EXPECT_EQ(w.prompts[0], build_proofread_prompt("tr") + cleaned_first +
                                        "<end_of_turn>\n<start_of_turn>model\n");
        }
    }
    // Lite, or proofreading off: no model at all.
    for (auto [tier, fix] : {std::pair{TranslatorTier::Lite, true}, {TranslatorTier::Cpu, false}}) {
        World w;
        w.heard.text = "ben geliyormusun";
        auto s = settings(tier);
        s.dictate_fix = fix;
        auto turn = run_dictation_stt(s, capture(1.0), w.seams());
        ASSERT_TRUE(turn);
        EXPECT_EQ(turn->text, "Ben geliyor musun?");
        EXPECT_TRUE(w.ensured.empty() && w.prompts.empty() && w.translations.empty());
    }
    // No speech: the code and the whisper time.
    World blank;
    blank.heard.text = "  ";
    auto none = run_dictation_stt(settings(), capture(1.0), blank.seams());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->error, "no_speech");
    EXPECT_TRUE(none->stt_ms);
    EXPECT_EQ(none->mode, "dictate");
}

TEST(SpeechSteps, ProofreadingFallsBackToTheTextAsGiven) {
    base::testing::install_captured_log();
    World w;
    w.completion_error = "çeviri motoru kapalı";
    auto [text, ai] = proofread_text(TranslatorTier::Cpu, "  ben geldim ", "tr", w.seams());
    // The fallback returns the input byte for byte, outer spaces included, although the prompt was
    // built from the trimmed text.
    EXPECT_EQ(text, "  ben geldim ");
    EXPECT_FALSE(ai);
    // The prompt carries the text trimmed.
    ASSERT_EQ(w.prompts.size(), 1u);
    EXPECT_NE(w.prompts[0].find("ben geldim<end_of_turn>"), std::string::npos);
    EXPECT_GE(captured_log_count("sesle yaz: yazım düzeltmesi çalışmadı: çeviri motoru kapalı"), 1);
    // A quoted answer with turn markers is cleaned before the word checks.
    World q;
    q.answer = "\"Ben geldim.\"<end_of_turn>";
    auto [fixed, accepted] = proofread_text(TranslatorTier::Cpu, "ben geldim", "tr", q.seams());
    EXPECT_TRUE(accepted);
    // The quotes and the marker are gone, while the capital and the full stop are kept: a change
    // of case or punctuation does not count as a change of words.
    EXPECT_EQ(fixed, "Ben geldim.");
}

TEST(SpeechSteps, WarmUpLogsItsFailure) {
    base::testing::install_captured_log();
    World w;
    w.engine_error = "çeviri motoru 2 sn'de hazır olmadı";
    // The function returns nothing, so the recorded pair and the log line are the two signs that
    // it tried and failed.
    warm_translator_engine("tr", "de", TranslatorTier::Cpu, w.seams());
    EXPECT_EQ(w.ensured, (std::vector<std::string>{"tr>de"}));
    EXPECT_GE(captured_log_count("çevirmen: motor ısınamadı: çeviri motoru 2 sn'de hazır olmadı"),
              1);
}

}  // namespace
}  // namespace tulmo::core

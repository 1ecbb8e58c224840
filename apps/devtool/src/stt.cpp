// tulmo-devtool stt [--gpu-first] [--engine PATH] [--model PATH] [--lang L]
// FILE: transcribes one sound file as the queue does (or as a single-sound
// run with --gpu-first) and prints the transcript as JSON; stt --parse FILE
// only reads an engine output file. stt-install --quality Q [--tier T]
// installs the engine and model (or the translator's speech share, by tier)
// and prints every progress report.

#include <cstdio>
#include <optional>
#include <string>

#include "base/json.h"
#include "platform/whole_file.h"

#include "commands.h"
#include "net/download.h"
#include "protocol/results_speech.h"
#include "settings/enums.h"
#include "speech/stt_engine.h"
#include "speech/stt_install.h"
#include "speech/translator_speech.h"
#include "speech/whisper_output.h"
#include "speech/whisper_run.h"

namespace tulmo::devtool {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSttUsage =
    "stt [--gpu-first] [--engine PATH] [--model PATH] [--lang L] FILE | stt --parse FILE";
constexpr std::string_view kInstallUsage =
    "stt-install --quality fast|balanced|best [--tier gpu|cpu|lite]";

// Shapes the transcript as one JSON object: a segment becomes [start_ms, text] and a word
// [start_ms, end_ms, text]. The 0 it returns serves the callers directly as their exit code.
int print_transcript(const core::Transcript& t) {
    base::Json segments = base::Json::array();
    for (const auto& s : t.segments) segments.push_back(base::Json::array({s.start_ms, s.text}));
    base::Json words = base::Json::array();
    for (const auto& w : t.words)
        words.push_back(base::Json::array({w.start_ms, w.end_ms, w.text}));
    base::Json out = {{"lang", t.lang}, {"segments", segments}, {"text", t.text}, {"words", words}};
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

// One line for each report, such as "model 1048576/?" while the total size is unknown.
void print_progress(std::string_view stage, std::uint64_t received,
                    std::optional<std::uint64_t> total) {
    // A string_view need not end in a null byte, so its length is passed along with the pointer.
    std::printf("%.*s %llu/%s\n", int(stage.size()), stage.data(),
                static_cast<unsigned long long>(received),
                total ? std::to_string(*total).c_str() : "?");
    // Without the flush, reports sent to a pipe or a file would sit in the buffer and arrive late,
    // in bulk.
    std::fflush(stdout);
}

}  // namespace

int cmd_stt(Args args) {
    if (args.size() == 2 && args[0] == "--parse") {
        auto bytes = platform::read_file(std::string(args[1]));
        if (!bytes) return report(bytes.error());
        auto t = core::parse_whisper_json(*bytes);
        if (!t) return report(t.error());
        return print_transcript(*t);
    }
    bool gpu_first = false;
    // Defaults for a plain run: the CPU engine and the model of the Fast quality. --engine and
    // --model replace them independently of each other.
    fs::path engine = core::whisper_cpu_dir() / "whisper-cli";
    fs::path model = core::whisper_model_path(core::SttQuality::Fast);
    std::string lang = "auto";
    std::size_t i = 0;
    // An option that takes a value matches only when another word follows it. The first word that
    // matches nothing ends the options, so they must stand before the file.
    for (; i < args.size(); ++i) {
        if (args[i] == "--gpu-first") {
            gpu_first = true;
        } else if (i + 1 < args.size() && args[i] == "--engine") {
            engine = std::string(args[++i]);
        } else if (i + 1 < args.size() && args[i] == "--model") {
            model = std::string(args[++i]);
        } else if (i + 1 < args.size() && args[i] == "--lang") {
            lang = std::string(args[++i]);
        } else {
            break;
        }
    }
    // Just the file may be left over. With "--lang tr a.wav" the loop stops at i = 2 and 3 - 2 = 1
    // passes; a second file name would make it 2.
    if (args.size() - i != 1) return usage(kSttUsage);
    const fs::path sound = std::string(args[i]);
    auto t = gpu_first ? core::whisper_run_gpu_first(engine, model, sound, lang)
                       : core::whisper_run_cpu(engine, model, sound, lang);
    if (!t) return report(t.error());
    return print_transcript(*t);
}

int cmd_stt_install(Args args) {
    std::optional<core::SttQuality> quality;
    std::optional<core::TranslatorTier> tier;
    // Words are read in pairs, and a lone last word is never looked at here; the odd count is
    // refused after the loop. A repeated option keeps its last value.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        // The quality and tier parsers take JSON, so the plain word is wrapped as a JSON string
        // first.
        base::Json word = std::string(args[i + 1]);
        if (args[i] == "--quality") {
            auto q = core::stt_quality_from_json(word);
            if (!q) return usage(kInstallUsage);
            quality = *q;
        } else if (args[i] == "--tier") {
            auto t = core::translator_tier_from_json(word);
            if (!t) return usage(kInstallUsage);
            tier = *t;
        } else {
            return usage(kInstallUsage);
        }
    }
    if (!quality || args.size() % 2 != 0) return usage(kInstallUsage);
    // Without a tier only the speech engine and its model are installed, and their two paths are
    // printed. With one, the download goes through the translator's own routine below.
    if (!tier) {
        // The order of the two sinks matters: the first labels its reports "tool", the second
        // "model".
        core::SttProgressSinks sinks{
            [](std::uint64_t r, std::optional<std::uint64_t> t) { print_progress("tool", r, t); },
            [](std::uint64_t r, std::optional<std::uint64_t> t) { print_progress("model", r, t); }};
        auto paths = core::install_stt_components(*quality, sinks);
        if (!paths) return report(paths.error());
        std::printf("%s\n%s\n", paths->engine.c_str(), paths->model.c_str());
        return 0;
    }
    core::TranslatorProgress progress;
    progress.publish = [](const core::TranslatorStatus& s) {
        print_progress(s.stage.value_or("?"), s.received, s.total);
    };
    // Puts the last publication one second into the past, measured on the progress object's own
    // clock, so that the first report does not seem to follow another one immediately.
    progress.last_publication = progress.now() - std::chrono::seconds(1);
    auto more = core::download_translator_speech_components(*tier, *quality, progress);
    if (!more) return report(more.error());
    // A successful call also yields a flag: true prints "devam" (more to do), false "bitti"
    // (finished). Both exit with 0, so a script has to read the word.
    std::printf("%s\n", *more ? "devam" : "bitti");
    return 0;
}

}  // namespace tulmo::devtool

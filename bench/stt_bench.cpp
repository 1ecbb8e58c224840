// Speech-to-text costs around the engine: reading a 20-minute output (400
// segments, 8,000 tokens) against the JSON layer's plain parse of the same
// bytes; preparing the engine's input from a 20-minute 48 kHz stereo WAV
// against `sox in.wav -r 16000 -c 1 -b 16 out.wav`; and one whole CPU run
// with the stand-in engine in its instant mode against spawning the same
// stand-in with the same arguments and waiting for it (the cost of the run
// folder, the WAV, the job and the reading). Ratios above 1 mean we are
// slower than the reference.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "base/json.h"
#include "platform/process.h"

#include "bench_util.h"
#include "speech/whisper_output.h"
#include "speech/whisper_run.h"

namespace fs = std::filesystem;
using tulmo::bench::best_of_3;
using tulmo::bench::sh;

namespace {

// The engine's full output format, tab-indented, as whisper-cli writes it.
std::string twenty_minutes_of_output() {
    nlohmann::json segments = nlohmann::json::array();
    // Each word brings its own leading space, so plain concatenation in the loop below gives the
    // segment's text with its words separated.
    const char* words[] = {" bugün",     " hava",    " çok",       " güzel",  " değil",
                           " mi",        " evet",    " gerçekten", " öyle",   " diyorlar",
                           " şimdi",     " bakalım", " neler",     " olacak", " birlikte",
                           " göreceğiz", " tamam",   " o",         " zaman",  " görüşürüz."};
    for (int s = 0; s < 400; ++s) {
        // Offsets are in milliseconds and segments last 3000 each, so the last one, s = 399, runs
        // from 1,197,000 to 1,200,000, the end of minute 20.
        const int from = s * 3000;
        nlohmann::json tokens = nlohmann::json::array();
        std::string text;
        for (int t = 0; t < 20; ++t) {
            // Twenty tokens of 150 ms fill the segment exactly: the last one starts 2850 ms in and
            // ends at 3000. The offsets carry these times, while the timestamp strings are the
            // same for every token.
            const int tf = from + t * 150;
            text += words[t];
            tokens.push_back({{"text", words[t]},
                              {"timestamps", {{"from", "00:00:00,000"}, {"to", "00:00:00,150"}}},
                              {"offsets", {{"from", tf}, {"to", tf + 150}}},
                              {"id", 1000 + t},
                              {"p", 0.93},
                              {"t_dtw", -1}});
        }
        segments.push_back({{"timestamps", {{"from", "00:00:00,000"}, {"to", "00:00:03,000"}}},
                            {"offsets", {{"from", from}, {"to", from + 3000}}},
                            {"text", text},
                            {"tokens", tokens}});
    }
    nlohmann::json doc = {{"systeminfo", "AVX = 1"},
                          {"model", {{"type", "base"}}},
                          {"params", {{"language", "auto"}}},
                          {"result", {{"language", "tr"}}},
                          {"transcription", segments}};
    return doc.dump('\t');
}

void parse_bench() {
    // The document is built once, outside the timed calls, so neither figure includes generating
    // it.
    const std::string bytes = twenty_minutes_of_output();
    const double ours =
        best_of_3([&] { return tulmo::core::parse_whisper_json(bytes).has_value(); });
    const double plain = best_of_3([&] { return tulmo::base::parse_json(bytes).has_value(); });
    std::printf(
        "parse_whisper_json (400 segments, 8000 tokens): %.1f ms, JSON parse %.1f ms, "
        "ratio %.2f\n",
        ours * 1e3, plain * 1e3, ours / plain);
}

void input_bench(const fs::path& dir) {
    const auto wav = dir / "in.wav";
    // Generates 1200 seconds with a different tone in each channel, 300 Hz and 440 Hz, about 230
    // MB of samples. It also shows whether sox can be run at all; if not, only this part is
    // skipped and main goes on.
    if (!sh(fmt::format("sox -n -r 48000 -c 2 -b 16 '{}' synth 1200 sine 300 sine 440 vol 0.5",
                        wav.string()))) {
        std::printf("prepare_stt_input: sox is missing\n");
        return;
    }
    const auto out = dir / "out.wav";
    const double ours =
        best_of_3([&] { return tulmo::core::prepare_stt_input(wav, out).has_value(); });
    // Starting the sox process is part of this time, while prepare_stt_input runs inside this
    // process. Both write the same out.wav, one after the other.
    const double sox = best_of_3([&] {
        return sh(fmt::format("sox '{}' -r 16000 -c 1 -b 16 '{}'", wav.string(), out.string()));
    });
    std::printf("prepare_stt_input (20 min, 48 kHz stereo): %.0f ms, sox %.0f ms, ratio %.2f\n",
                ours * 1e3, sox * 1e3, ours / sox);
}

#ifdef TULMO_FAKE_WHISPER_CLI
void run_bench(const fs::path& dir) {
    const auto engine_dir = dir / "whisper";
    fs::create_directories(engine_dir);
    const auto engine = engine_dir / "whisper-cli";
    // The engine is copied into a folder of its own, with its control.json beside it. Overwriting
    // lets the copy succeed even if the file is already there.
    fs::copy_file(TULMO_FAKE_WHISPER_CLI, engine, fs::copy_options::overwrite_existing);
    std::ofstream(engine_dir / "control.json")
        << R"({"mode": "ok", "segments": [{"from": 0, "to": 900, "text": " Merhaba"}]})";
    const auto model = dir / "model.bin";
    std::ofstream(model) << "model";
    const auto sound = dir / "one.wav";
    const auto input = dir / "ref" / "in.wav";
    fs::create_directories(input.parent_path());
    // The || matters for the order: the conversion is tried only once sox has written the sound.
    // It produces the ready input for the plain spawn, so that side's time contains no conversion.
    if (!sh(fmt::format("sox -n -r 48000 -c 2 -b 16 '{}' synth 1 sine 440", sound.string())) ||
        !tulmo::core::prepare_stt_input(sound, input)) {
        std::printf("whisper_run_cpu: no input\n");
        return;
    }
    // This side gets the 48 kHz stereo sound itself, not the prepared input.
    const double ours = best_of_3(
        [&] { return tulmo::core::whisper_run_cpu(engine, model, sound, "auto").has_value(); });
    const double spawn = best_of_3([&] {
        tulmo::platform::SpawnOptions o;
        // The thread count comes from whisper_thread_count rather than a fixed number, so it
        // follows the machine. The path after -of has no extension, because whisper-cli adds the
        // one for the output format.
        o.argv = {
            engine.string(),
            "-m",
            model.string(),
            "-f",
            input.string(),
            "-l",
            "auto",
            "-t",
            std::to_string(tulmo::core::whisper_thread_count(std::thread::hardware_concurrency())),
            "-np",
            "-nt",
            "-sns",
            "-ojf",
            "-of",
            (input.parent_path() / "out").string()};
        o.stdin_mode = tulmo::platform::StdioMode::null;
        o.stdout_mode = tulmo::platform::StdioMode::capture;
        o.stderr_mode = tulmo::platform::StdioMode::null;
        // The options are moved into the call, which is why the lambda builds them afresh on each
        // pass.
        auto r = tulmo::platform::run_captured(std::move(o), 10'000);
        // A pass counts as good only if the process could be run and exited with status 0.
        return r && r->status == 0;
    });
    // How much of the difference is the input alone (decoding and resampling).
    const double input_only = best_of_3(
        [&] { return tulmo::core::prepare_stt_input(sound, dir / "only.wav").has_value(); });
    // The input time is measured by a separate conversion of the same sound into only.wav. It is a
    // share of the first figure, not an amount to add to it.
    std::printf(
        "whisper_run_cpu (stand-in, 1 s): %.1f ms, plain spawn %.1f ms, ratio %.2f "
        "(of which the input %.1f ms)\n",
        ours * 1e3, spawn * 1e3, ours / spawn, input_only * 1e3);
}
#endif

}  // namespace

int main() {
    // temp_directory_path reads TMPDIR, so the folder must be chosen before the setenv below
    // points TMPDIR at it. Temporary files that honour TMPDIR then land inside this folder. The
    // process id keeps two simultaneous runs apart.
    const auto dir = fs::temp_directory_path() / fmt::format("tulmo-stt-bench-{}", ::getpid());
    fs::create_directories(dir);
    ::setenv("TMPDIR", dir.c_str(), 1);
    parse_bench();
    input_bench(dir);
#ifdef TULMO_FAKE_WHISPER_CLI
    run_bench(dir);
#else
    std::printf("whisper_run_cpu: the stand-in engine is built with the tests only\n");
#endif
    // Removes the generated sounds, the engine copy and whatever was left under TMPDIR, so it has
    // to come after the last benchmark.
    fs::remove_all(dir);
    return 0;
}

// Sound-kind classification: the spectrogram of one 10 s chunk against the
// numpy reference (np.fft.rfft over the framed 1000 × 1024 matrix, float64),
// and classify_sound of a 30 s WAV against decode_audio_file of the same
// file, with stand-ins of the published size and amount of work
// (tests/tools/make-classifier-bench-models), once with YAMNet asked and once
// without (run_yamnet on the slice's 16 kHz mono is timed alone and added to,
// or taken from, the time of the path classify_sound took); then the resident
// size after a batch of 25 sounds against the same process before its first
// one (the classifier's code path in this process, not a running core).
// Prints times and ratios.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/decode.h"

#include "bench_util.h"
#include "speech/classify.h"
#include "speech/classify_stft.h"

namespace fs = std::filesystem;
using tulmo::bench::best_of_3;
using tulmo::bench::sh;

int main() {
    char tmpl[] = "/tmp/tulmo-classify-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;

    std::vector<float> chunk(320'000);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (auto& v : chunk) v = u(rng);
    const double ours = best_of_3([&] { return bool(tulmo::core::stft_power_frames(chunk)); });
    std::ofstream(dir / "chunk.f32", std::ios::binary)
        .write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size() * 4));
    double numpy = -1;
    const std::string cmd = "/usr/bin/python3 '" TULMO_SOURCE_DIR
                            "/tests/tools/stft-reference' --time '" +
                            (dir / "chunk.f32").string() + "'";
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%lf", &numpy) != 1) numpy = -1;
        ::pclose(p);
    }
    std::printf("stft_power_frames, 320000 samples: %.2f ms; numpy %.2f ms; ratio %.2f\n",
                ours * 1e3, numpy * 1e3, numpy > 0 ? ours / numpy : -1.0);

#ifndef TULMO_TEST_HOOKS
    // The stand-in models are found through the test overrides: the rest is
    // skipped (scripts/bench shows why), not failed.
    fs::remove_all(dir);
    return tulmo::bench::skipped("the classification figures need a test build (TULMO_TEST_HOOKS)");
#endif
    // The stand-ins of the published size in a tools folder of the benchmark's own.
    fs::create_directories(dir / "tools" / "models");
    if (!sh("/usr/bin/python3 '" TULMO_SOURCE_DIR "/tests/tools/make-classifier-bench-models' '" +
            (dir / "tools" / "models").string() + "'"))
        return 1;
    std::ofstream(dir / "o.json") << "{\"onnxruntime_library\": \"" << TULMO_BUILD_DIR
                                  << "/bin/libonnxruntime.so.1\"}";
    ::setenv("TULMO_TOOLS_DIR", (dir / "tools").c_str(), 1);
    ::setenv("TULMO_TEST_OVERRIDES", (dir / "o.json").c_str(), 1);

    // Resident size before the first classification, then after 25 sounds of
    // 20 s each (half of them asking YAMNet).
    const auto resident_kib = [] {
        std::ifstream statm("/proc/self/statm");
        long pages_total = 0, pages_resident = 0;
        statm >> pages_total >> pages_resident;
        return pages_resident * (::sysconf(_SC_PAGESIZE) / 1024);
    };
    std::vector<fs::path> batch;
    for (int i = 0; i < 25; ++i) {
        const fs::path wav = dir / ("batch" + std::to_string(i) + ".wav");
        if (!sh("sox -n -D -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 20 sine " +
                std::to_string(900 + 10 * i) + " gain " + (i % 2 ? "-20" : "-6")))
            return 1;
        batch.push_back(wav);
    }
    const long before = resident_kib();
    for (const auto& wav : batch) (void)tulmo::core::classify_sound(wav);
    const long after = resident_kib();
    std::printf("resident size after 25 sounds: %ld KiB; before the first %ld KiB; ratio %.2f\n",
                after, before, double(after) / double(before));

    const fs::path wav = dir / "thirty.wav";
    if (!sh("sox -n -D -r 48000 -c 2 -b 16 '" + wav.string() + "' synth 30 sine 1000 gain -6"))
        return 1;
    auto answer = tulmo::core::classify_sound(wav);  // loads the models
    if (!answer) return 1;
    const bool yamnet_asked = *answer && !(**answer).sure;
    const double decode = best_of_3([&] { return bool(tulmo::engine::decode_audio_file(wav)); });
    const double classify = best_of_3([&] { return bool(tulmo::core::classify_sound(wav)); });
    auto decoded = tulmo::engine::decode_audio_file(wav);
    auto mono16 = tulmo::core::mono_at_rate(
        tulmo::engine::AudioView{decoded->samples, decoded->sample_rate, decoded->channels}, 16000);
    const double yamnet = best_of_3([&] { return bool(tulmo::core::run_yamnet(*mono16)); });
    const double with = yamnet_asked ? classify : classify + yamnet;
    const double without = yamnet_asked ? classify - yamnet : classify;
    std::printf(
        "classify_sound, 30 s WAV, YAMNet asked: %.1f ms; decode_audio_file %.1f ms; "
        "ratio %.2f\n",
        with * 1e3, decode * 1e3, with / decode);
    std::printf("classify_sound, 30 s WAV, EfficientAT alone: %.1f ms; ratio %.2f\n", without * 1e3,
                without / decode);
    fs::remove_all(dir);
    return 0;
}

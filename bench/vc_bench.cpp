// Voice-conversion speed, each figure against a reference run here:
// - the model step on the generated full model: p50 and p99 of its time as
//   fractions of the 10 ms it must keep up with, on the AVX2 kernel and on the
//   128-bit kernel (forced; test-hook builds only), and their ratio;
// - `dot` of 384 values (the model's widest rows) against a naive loop;
// - the 48000 → 16000 resampler against `sox … rate 16000` on the same minute;
// - `build_vc_model` on the 20 MB F16 file against reading that file.
// The model file is generated into a temporary folder and removed at the end.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/whole_file.h"
#include "vc/tensor_ops.h"
#include "vc/testing/model_gen.h"
#include "vc/vc_model.h"
#include "vc/vc_resampler.h"

#include "bench_util.h"

namespace fs = std::filesystem;
namespace vc = tulmo::vc;
using tulmo::bench::best_of_3;
using tulmo::bench::Clock;
using tulmo::bench::seconds_since;

namespace {

constexpr double kStepSeconds = 0.010;
constexpr std::size_t kStepIn = 160;
constexpr std::size_t kWarmSteps = 100;
// Ten seconds of speech per kernel: enough steps for a stable 99th percentile.
constexpr std::size_t kTimedSteps = 1000;

// A voiced 16 kHz signal: a 140 Hz tone with a few harmonics and some noise,
// so the pitch estimator and the vocoder take their voiced paths.
std::vector<float> voiced_16k(std::size_t samples) {
    std::vector<float> x(samples);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = double(i) / 16000.0;
        double v = 0;
        for (int h = 1; h <= 5; ++h) v += std::sin(2 * std::numbers::pi * 140.0 * h * t) / h;
        x[i] = float(0.15 * v) + noise(rng);
    }
    return x;
}

struct StepTimes {
    double p50 = 0, p99 = 0;  // fractions of the 10 ms step
};

StepTimes percentiles(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    auto at = [&](double q) {
        return times[std::min(times.size() - 1, std::size_t(q * double(times.size())))];
    };
    return {at(0.50) / kStepSeconds, at(0.99) / kStepSeconds};
}

void bench_step(vc::VcModel& m) {
    const auto signal = voiced_16k(16000 * 10);
    std::printf(
        "\nvc_infer_step (2 speakers, %zu timed steps per kernel, fraction of the 10 ms step)\n",
        kTimedSteps);
    if (!vc::dot_avx2_available())
        std::printf("  this processor has no AVX2+FMA: both rows run the 128-bit kernel\n");
#ifdef TULMO_TEST_HOOKS
    // The kernels take turns step by step, so a change in the machine's load
    // weighs on both alike; the work of a step does not depend on the kernel.
    constexpr std::size_t kKernels = 2;
#else
    constexpr std::size_t kKernels = 1;
#endif
    std::vector<double> times[kKernels];
    for (auto& t : times) t.reserve(kTimedSteps);
    std::vector<float> out(vc::kModelOutput);
    const std::size_t steps_in_signal = signal.size() / kStepIn;
    const std::size_t total = kKernels * (kWarmSteps + kTimedSteps);
    for (std::size_t s = 0; s < total; ++s) {
        const std::size_t k = s % kKernels;
#ifdef TULMO_TEST_HOOKS
        vc::force_dot_128_for_tests(k == 1);
#endif
        const std::span<const float> in(signal.data() + (s % steps_in_signal) * kStepIn, kStepIn);
        const auto t = Clock::now();
        vc::vc_infer_step(m, in, out);
        const double dt = seconds_since(t);
        if (s >= kKernels * kWarmSteps) times[k].push_back(dt);
    }
    const StepTimes wide = percentiles(times[0]);
    std::printf("  AVX2+FMA kernel:  p50 %.3f  p99 %.3f\n", wide.p50, wide.p99);
#ifdef TULMO_TEST_HOOKS
    vc::force_dot_128_for_tests(false);
    const StepTimes narrow = percentiles(times[1]);
    std::printf("  128-bit kernel:   p50 %.3f  p99 %.3f\n", narrow.p50, narrow.p99);
    std::printf("  ratio 128-bit/AVX2:  p50 %.2f  p99 %.2f\n", narrow.p50 / wide.p50,
                narrow.p99 / wide.p99);
#else
    std::printf("  128-bit kernel: needs a build with TULMO_TEST_HOOKS=ON\n");
#endif
}

// Scalar on purpose: without -ffast-math the compiler keeps the sum in order,
// one product at a time.
__attribute__((noinline)) float naive_dot(const float* a, const float* b, std::size_t n) {
    float s = 0.0f;
    for (std::size_t i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

template <class F>
double ns_per_call(F&& f, const float* a, const float* b, std::size_t n) {
    constexpr int kCalls = 1'000'000;
    volatile float sink = 0.0f;
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        const auto t = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            // Keeps the call inside the loop: the data may have changed.
            asm volatile("" : : "r"(a), "r"(b) : "memory");
            sink = sink + f(a, b, n);
        }
        best = std::min(best, seconds_since(t));
    }
    return best / kCalls * 1e9;
}

void bench_dot() {
    constexpr std::size_t kN = 384;
    std::vector<float> a(kN), b(kN);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (std::size_t i = 0; i < kN; ++i) a[i] = u(rng), b[i] = u(rng);

    const double naive = ns_per_call(naive_dot, a.data(), b.data(), kN);
    const double chosen =
        ns_per_call([](const float* x, const float* y, std::size_t n) { return vc::dot(x, y, n); },
                    a.data(), b.data(), kN);
    const double k128 = ns_per_call(vc::dot_128, a.data(), b.data(), kN);
    std::printf("\ndot of %zu values, ns per call (ratio: ours/naive, below 1 is faster)\n", kN);
    auto row = [&](const char* name, double ns) {
        std::printf("  %-22s %7.1f ns   ratio %.3f\n", name, ns, ns / naive);
    };
    std::printf("  %-22s %7.1f ns\n", "naive loop:", naive);
    row(vc::dot_uses_avx2() ? "dot (AVX2+FMA):" : "dot (128-bit):", chosen);
    row("dot_128:", k128);
    if (vc::dot_avx2_available())
        row("dot_avx2_fma:", ns_per_call(vc::dot_avx2_fma, a.data(), b.data(), kN));
}

// One minute of 48 kHz mono: a 440 Hz tone over pink-ish noise (white noise
// through a one-pole low-pass), the material the other resampler figures use.
std::vector<float> minute_48k() {
    const std::size_t n = 60 * 48000;
    std::vector<float> x(n);
    std::mt19937 rng(1);
    std::normal_distribution<float> white(0.0f, 0.1f);
    float lp = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        lp = 0.95f * lp + 0.05f * white(rng);
        x[i] = 0.3f * float(std::sin(2 * std::numbers::pi * 440.0 * double(i) / 48000)) + 4 * lp;
    }
    return x;
}

std::string_view as_bytes(const std::vector<float>& v) {
    return {reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float)};
}

std::vector<float> as_floats(const std::string& bytes) {
    std::vector<float> v(bytes.size() / sizeof(float));
    std::copy_n(bytes.data(), v.size() * sizeof(float), reinterpret_cast<char*>(v.data()));
    return v;
}

// The stream's way: 10 ms blocks into an output reserved beforehand.
std::vector<float> resample_blocks(const std::vector<float>& in) {
    vc::VcResampler r = vc::new_vc_resampler(48000, 16000, 32);
    std::vector<float> out;
    out.reserve(in.size() / 3 + 16);
    for (std::size_t i = 0; i < in.size(); i += 480) {
        const std::size_t n = std::min<std::size_t>(480, in.size() - i);
        vc::vc_resample(r, std::span<const float>(in.data() + i, n), out);
    }
    return out;
}

bool run_sox(const fs::path& in, const fs::path& out) {
    tulmo::platform::SpawnOptions o;
    // Raw 32-bit float mono on both sides, as ours reads and writes.
    const std::vector<std::string> raw = {"-t", "raw", "-e", "floating-point", "-b", "32"};
    o.argv = {"sox", "-r", "48000", "-c", "1"};
    o.argv.insert(o.argv.end(), raw.begin(), raw.end());
    o.argv.push_back(in.string());
    o.argv.insert(o.argv.end(), raw.begin(), raw.end());
    o.argv.insert(o.argv.end(), {out.string(), "rate", "16000"});
    o.stdin_mode = tulmo::platform::StdioMode::null;
    o.stderr_mode = tulmo::platform::StdioMode::null;
    auto r = tulmo::platform::run_captured(std::move(o), 60'000);
    return r && r->status == 0;
}

bool bench_resampler(const fs::path& dir) {
    const fs::path in_path = dir / "in.f32", sox_out = dir / "sox.f32", our_out = dir / "ours.f32";
    const auto audio = minute_48k();
    if (!tulmo::platform::replace_file(in_path, as_bytes(audio))) return false;

    const double sox = best_of_3([&] { return run_sox(in_path, sox_out); });
    if (sox < 0) {
        std::fprintf(stderr, "sox failed (is it installed?)\n");
        return false;
    }
    std::size_t frames = 0;
    const double file = best_of_3([&] {
        auto bytes = tulmo::platform::read_file(in_path);
        if (!bytes) return false;
        const auto out = resample_blocks(as_floats(*bytes));
        frames = out.size();
        return tulmo::platform::replace_file(our_out, as_bytes(out)).has_value();
    });
    const double memory = best_of_3([&] { return !resample_blocks(audio).empty(); });
    if (file < 0) return false;
    std::printf(
        "\nresampler 48000 -> 16000 on 1 min of mono (ratio: ours/sox, below 1 is faster)\n");
    std::error_code ec;
    const auto sox_frames = fs::file_size(sox_out, ec) / sizeof(float);
    std::printf("  sox rate 16000, file to file:   %.3f s              (%zu frames)\n", sox,
                std::size_t(ec ? 0 : sox_frames));
    std::printf("  ours, file to file:             %.3f s   ratio %.2f  (%zu frames)\n", file,
                file / sox, frames);
    std::printf("  ours, in memory, 10 ms blocks:  %.3f s   ratio %.2f\n", memory, memory / sox);
    return true;
}

}  // namespace

int main() {
    std::string tmpl = (fs::temp_directory_path() / "tulmo-vc-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = tmpl;
    auto cleanup = [&] {
        std::error_code ec;
        fs::remove_all(dir, ec);
    };

    vc::testing::ModelGenOptions o;
    o.speakers = 2;
    o.f16 = true;
    const fs::path model_path = dir / "model.safetensors";
    if (auto w = tulmo::platform::replace_file(model_path, vc::testing::model_file_bytes(o)); !w) {
        std::fprintf(stderr, "%s\n", w.error().text().c_str());
        cleanup();
        return 1;
    }

    // Both from the page cache: the figure is the assembly's own work.
    std::string bytes;
    const double read = best_of_3([&] {
        auto r = tulmo::platform::read_file(model_path);
        if (r) bytes = std::move(*r);
        return r.has_value();
    });
    std::optional<vc::VcModel> model;
    std::string build_error;
    const double build = best_of_3([&] {
        auto m = vc::build_vc_model(bytes);
        if (!m)
            build_error = m.error().text();
        else
            model = std::move(*m);
        return m.has_value();
    });
    if (read < 0 || build < 0) {
        std::fprintf(stderr, "model: %s\n", build_error.c_str());
        cleanup();
        return 1;
    }
    std::printf("build_vc_model on the generated F16 file (%.1f MB; ratio: build/read)\n",
                double(bytes.size()) / 1e6);
    std::printf("  read the file into memory:  %.4f s\n", read);
    std::printf("  build_vc_model from memory: %.4f s   ratio %.1f\n", build, build / read);

    bench_step(*model);
    bench_dot();
    const bool ok = bench_resampler(dir);
    cleanup();
    return ok ? 0 : 1;
}

// How much noise the clean-up takes out of speech: espeak-ng sentences (English
// and Turkish, made now) with 1.5 s pauses between them, white or pink noise
// 10 dB below the speech, through each built-in clean profile and through the
// light engine alone at denoise 0.85. Each figure is ours (the light engine on
// WebRTC's suppressor and detector) beside the same chain on speexdsp's
// preprocessor in the same run, and against the input itself: the noise left
// in the pauses after the first second, the loudest 100 ms of pause against
// the input's, the speech level against what the chain makes of the clean
// speech, and the segmental SNR gain.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/voice/light_suppressor.h"
#include "engine/voice/presets.h"
#include "engine/voice/testing/noisy_speech.h"

#include "bench_util.h"

namespace fs = std::filesystem;
using namespace tulmo::engine;
using testing::Quality;

namespace {

constexpr std::size_t kRate = 48000;

// One sentence of espeak-ng speech at 48000 Hz, or empty when the tools fail.
std::vector<float> say(const fs::path& dir, const std::string& voice, const std::string& text) {
    const fs::path wav = dir / "s.wav", raw = dir / "s.f32";
    if (!tulmo::bench::run_child({"espeak-ng", "-v", voice, "-s", "150", "-w", wav.string(), text})
             .ok ||
        !tulmo::bench::run_child({"sox", wav.string(), "-r", "48000", "-c", "1", "-e",
                                  "floating-point", "-b", "32", "-t", "raw", raw.string()})
             .ok)
        return {};
    std::ifstream f(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    std::vector<float> x(bytes.size() / sizeof(float));
    std::memcpy(x.data(), bytes.data(), x.size() * sizeof(float));
    return x;
}

// 2 s of lead-in, then each sentence followed by 1.5 s of silence; the speech
// scaled to -20 dBFS active level.
std::vector<float> speech_material() {
    const fs::path dir = fs::temp_directory_path() / fmt::format("tulmo-vq-{}", ::getpid());
    fs::create_directories(dir);
    const std::pair<const char*, const char*> lines[] = {
        {"en-us", "The quick brown fox jumps over the lazy dog."},
        {"tr", "Bugün hava çok güzel, parka yürüyüşe gidelim."},
        {"en-us", "We were away a year ago, and now we are home again."},
        {"tr", "Sesimi duyabiliyor musun? Mikrofonu kontrol ediyorum."},
        {"en-us", "Please keep the noise down while I am talking to the team."},
    };
    std::vector<float> x(2 * kRate, 0.0f);
    for (const auto& [voice, text] : lines) {
        const auto s = say(dir, voice, text);
        if (s.empty()) {
            fs::remove_all(dir);
            return {};
        }
        x.insert(x.end(), s.begin(), s.end());
        x.resize(x.size() + kRate * 3 / 2, 0.0f);
    }
    fs::remove_all(dir);
    const double active = testing::active_level_db(testing::frame_levels(x));
    const float g = float(std::pow(10.0, (-20.0 - active) / 20.0));
    for (float& v : x) v *= g;
    return x;
}

std::unique_ptr<LightSuppressor> speex_maker() { return new_speex_suppressor(true); }

void row(const std::string& figure, double ours, double ref, const char* goal, bool met) {
    std::printf("ROW\t%s\t%.1f\t%.1f\t%.2f\t%s\t%s\n", figure.c_str(), ours, ref, ours - ref, goal,
                met ? "yes" : "NO");
}

}  // namespace

int main() {
    const std::vector<float> speech = speech_material();
    if (speech.empty()) {
        std::printf("SKIPPED: espeak-ng and sox make the speech\n");
        return 77;
    }
    struct Setting {
        std::string name;
        CleanParams clean;
        bool engine_alone;
    };
    std::vector<Setting> settings;
    for (const CleanProfile& p : builtin_clean_profiles())
        settings.push_back({std::string(p.id), p.params, false});
    CleanParams alone;
    alone.denoise = 0.85f;
    alone.engine = CleanEngine::Light;
    settings.push_back({"light engine 0.85", alone, true});

    std::printf(
        "speech %.1f s, noise 10 dB below it; ours = WebRTC light engine, "
        "ref = speexdsp preprocessor in the same chain; the ratio column is ours - ref\n",
        double(speech.size()) / kRate);
    std::printf("%-20s %-5s %10s %10s %10s %10s %10s | %10s %10s %10s\n", "setting", "noise",
                "drop dB", "rise dB", "speech dB", "dry dB", "segSNR+", "spx drop", "spx rise",
                "spx seg+");
    int failed = 0;
    for (const bool pink : {false, true}) {
        const testing::NoisyMix m = testing::mix_noise(speech, pink, 10.0);
        for (const Setting& s : settings) {
            set_light_suppressor_maker(nullptr);
            const Quality ours = testing::chain_quality(m, s.clean);
            // What the chain makes of the clean voice: the leveller's level
            // for this speaker, which the noisy run should keep.
            auto dry_chain = build_voice_chain(kRate);
            configure_voice_chain(*dry_chain, s.clean, std::nullopt);
            const auto dry = testing::run_aligned(*dry_chain, m.clean);
            double sp = 0;
            std::size_t n = 0;
            for (std::size_t f = 0; f < m.speech.size(); ++f)
                if (m.speech[f]) sp += testing::energy({dry.data() + f * 480, 480}), ++n;
            const double dry_db = testing::power_db(sp, n * 480);
            set_light_suppressor_maker(&speex_maker);
            const Quality spx = testing::chain_quality(m, s.clean);
            set_light_suppressor_maker(nullptr);
            const char* noise = pink ? "pink" : "white";
            std::printf("%-20s %-5s %10.1f %10.1f %10.1f %10.1f %10.1f | %10.1f %10.1f %10.1f\n",
                        s.name.c_str(), noise, ours.pause_drop_db, ours.worst_rise_db,
                        ours.speech_db, dry_db, ours.segsnr_gain_db, spx.pause_drop_db,
                        spx.worst_rise_db, spx.segsnr_gain_db);
            const double want_drop = s.engine_alone ? 12.0 : 15.0;
            const bool drop_ok = ours.pause_drop_db >= want_drop;
            const std::string tag = fmt::format("{} {}", s.name, noise);
            row(tag + ": pause noise drop dB", ours.pause_drop_db, spx.pause_drop_db,
                s.engine_alone ? ">= 12" : ">= 15", drop_ok);
            failed += !drop_ok;
            if (s.engine_alone) continue;
            const bool rise_ok = ours.worst_rise_db <= 0.0;
            const bool level_ok = std::abs(ours.speech_db - dry_db) <= 2.0;
            const bool seg_ok = ours.segsnr_gain_db >= 6.0;
            row(tag + ": loudest pause vs input dB", ours.worst_rise_db, spx.worst_rise_db, "<= 0",
                rise_ok);
            row(tag + ": speech dB vs clean run", ours.speech_db, dry_db, "+-2", level_ok);
            row(tag + ": segmental SNR gain dB", ours.segsnr_gain_db, spx.segsnr_gain_db, ">= 6",
                seg_ok);
            failed += !rise_ok + !level_ok + !seg_ok;
        }
    }
    std::printf("%d figure(s) short of their goal\n", failed);
    return 0;
}

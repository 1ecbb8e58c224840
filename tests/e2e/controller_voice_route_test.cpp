// The voice changer through the microphone route in cable mode, on the
// virtual backend: a WAV file goes into the test microphone, the route's
// output comes back out of the sink that stands in for the cable as a WAV
// file. The pitch of shifted
// speech, the untouched output with the voice changer off, the latency of the
// chain's configurations, and a voice analysis of speech in noise.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/fake_maker.h"

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The first channel of a 16-bit PCM WAV file with the 44-byte header.
std::vector<float> first_channel(const fs::path& path) {
    const std::string bytes = platform::testing::read_whole(path);
    std::vector<float> out;
    if (bytes.size() < 44) return out;
    std::uint16_t channels = 0;
    std::memcpy(&channels, bytes.data() + 22, 2);
    if (channels == 0) return out;
    for (std::size_t at = 44; at + 2 * channels <= bytes.size(); at += 2 * channels) {
        std::int16_t v = 0;
        std::memcpy(&v, bytes.data() + at, 2);
        out.push_back(float(v) / 32767.0f);
    }
    return out;
}

// The median pitch of the voiced frames (2048 samples, hop 1024) by the
// normalised autocorrelation's highest peak between 60 and 1000 Hz; frames
// below −40 dBFS RMS or with a peak under 0.6 count as unvoiced. 0 when
// nothing is voiced.
double median_f0(const std::vector<float>& x, std::uint32_t rate) {
    constexpr std::size_t kFrame = 2048, kHop = 1024;
    const std::size_t min_lag = rate / 1000, max_lag = rate / 60;
    std::vector<double> f0s;
    for (std::size_t at = 0; at + kFrame + max_lag <= x.size(); at += kHop) {
        double energy = 0.0;
        for (std::size_t i = 0; i < kFrame; ++i) energy += double(x[at + i]) * x[at + i];
        if (energy / kFrame < 1e-4) continue;
        double best = 0.0;
        std::size_t best_lag = 0;
        for (std::size_t lag = min_lag; lag <= max_lag; ++lag) {
            double c = 0.0, e2 = 0.0;
            for (std::size_t i = 0; i < kFrame; ++i) {
                c += double(x[at + i]) * x[at + i + lag];
                e2 += double(x[at + i + lag]) * x[at + i + lag];
            }
            const double r = c / std::sqrt(energy * e2 + 1e-12);
            if (r > best) {
                best = r;
                best_lag = lag;
            }
        }
        if (best >= 0.6) f0s.push_back(double(rate) / double(best_lag));
    }
    if (f0s.empty()) return 0.0;
    std::nth_element(f0s.begin(), f0s.begin() + f0s.size() / 2, f0s.end());
    return f0s[f0s.size() / 2];
}

float peak(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

class ControllerVoiceRoute : public ::testing::Test {
  protected:
    // Cable mode, with the virtual microphone's sink standing in for the
    // cable's input.
    void SetUp() override {
        m_core.stop();
        m_core.core.set_env("TULMO_CABLE_RENDER", "Tulmo Mikrofon Girişi");
        m_core.start();
        m_client.emplace(m_core.connect());
        Json settings = call(client(), "settings.get")["result"];
        settings["mic_output"] = "cable";
        ASSERT_TRUE(call(client(), "settings.set", settings.dump()).contains("result"));
        ASSERT_TRUE(m_core.core.wait_for_log_line("^güvenli mod: Tulmo Mikrofon Girişi ← "));
    }
    RpcClient& client() { return *m_client; }

    void set_voice(const std::function<void(Json&)>& edit) {
        Json settings = call(client(), "settings.get")["result"];
        edit(settings["voice"]);
        ASSERT_TRUE(call(client(), "settings.set", settings.dump()).contains("result"));
    }
    // Plays `wav` into the microphone and returns what the route sent on
    // over `seconds` (what it sent before is dropped first).
    std::vector<float> through_route(const fs::path& wav, double seconds) {
        const fs::path out = m_core.core.root() / "routed.wav";
        (void)call(client(), "test.rendered", R"({"device":"vmic"})");
        const Json q = call(client(), "test.capture_wav",
                            Json{{"device", "mic"}, {"path", wav.string()}}.dump());
        EXPECT_TRUE(q.contains("result")) << q.dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000)));
        const Json w = call(client(), "test.rendered_wav",
                            Json{{"device", "vmic"}, {"path", out.string()}}.dump());
        EXPECT_TRUE(w.contains("result")) << w.dump();
        return first_channel(out);
    }
    Json latency_after_change(double want) {
        Json s;
        for (int i = 0; i < 200; ++i) {
            s = call(client(), "voice.state")["result"];
            if (s["meter"]["latency_ms"] == want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return s;
    }

    ControllerCore m_core{std::vector<SeedSound>{}};
    std::optional<RpcClient> m_client;
};

TEST_F(ControllerVoiceRoute, ChipmunkShiftsTheToneAndOffLeavesItAlone) {
    const fs::path said = m_core.core.root() / "said.wav";
    const fs::path speech = m_core.core.root() / "speech.wav";
    ASSERT_EQ(run_command(fmt::format("espeak-ng -w '{}' 'Merhaba, bu sesin perdesi yükseliyor.'",
                                      said.string())),
              "");
    ASSERT_EQ(run_command(fmt::format("sox '{}' -r 48000 -c 1 -b 16 '{}' norm -6 pad 0 0.5",
                                      said.string(), speech.string())),
              "");
    const double seconds =
        std::stod(run_command(fmt::format("soxi -D '{}'", speech.string()))) + 0.6;
    const double input_f0 = median_f0(first_channel(speech), 48000);
    ASSERT_GT(input_f0, 60.0);
    set_voice([](Json& v) {
        v["enabled"] = true;
        v["effect"] = "builtin:chipmunk";
        v["clean"] = Json{{"engine", "light"}};
    });
    const Json s = latency_after_change(32.3125);
    EXPECT_EQ(s["status"], "active") << s.dump();
    EXPECT_EQ(s["cable"], true);
    EXPECT_EQ(s["rate"], 48000);
    EXPECT_EQ(s["denoise_available"], true);
    if (s["rate"] == 48000) {
        EXPECT_EQ(s["meter"]["latency_ms"], 32.3125) << s.dump();
    }

    const auto shifted = through_route(speech, seconds);
    const double want = std::pow(2.0, 10.0 / 12.0);
    EXPECT_NEAR(median_f0(shifted, 48000) / input_f0, want, want * 0.03) << input_f0;

    // Off: the speech comes through as it went in.
    set_voice([](Json& v) { v["enabled"] = false; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Within 1 %: the level the chain's latency left behind is still being
    // taken out by stretching (at most 0.5 %) in the first seconds, and the
    // estimate's period is whole samples (0.2 % at this pitch). A voice
    // stretched beyond its limit (1.7 % once) fails.
    const auto plain = through_route(speech, seconds);
    EXPECT_NEAR(median_f0(plain, 48000), input_f0, input_f0 * 0.01);
    EXPECT_NEAR(peak(plain), peak(first_channel(speech)), 0.002f);
}

TEST_F(ControllerVoiceRoute, LatencyOfTheChainsConfigurations) {
    const Json presets = call(client(), "voice.presets")["result"];
    const Json studio = presets["clean_profiles"][0]["params"];
    struct Row {
        Json effect;
        Json clean;
        double latency_ms;
    };
    const std::vector<Row> rows{
        {nullptr, {{"denoise", 0.5}, {"engine", "light"}}, 20},
        {nullptr, {{"denoise", 0.5}, {"engine", "ai"}}, 20},
        {"builtin:vocoder", {{"engine", "light"}}, 20},
        {"builtin:vocoder", studio, 40},
        {"builtin:chipmunk", studio, 52.3125},
    };
    for (const auto& row : rows) {
        set_voice([&](Json& v) {
            v["enabled"] = true;
            v["effect"] = row.effect;
            v["clean"] = row.clean;
        });
        const Json s = latency_after_change(row.latency_ms);
        if (s["rate"] != 48000) GTEST_SKIP() << "the microphone does not run at 48000 Hz";
        EXPECT_EQ(s["meter"]["latency_ms"], row.latency_ms)
            << row.effect.dump() << " " << row.clean.dump() << " " << s.dump();
        EXPECT_EQ(s["meter"]["ai_active"], false);
        EXPECT_EQ(s["meter"]["ai_misses"], 0);
        EXPECT_EQ(s["meter"]["ai_overloads"], 0);
    }
}

TEST_F(ControllerVoiceRoute, AnalysisOfSpeechInNoise) {
    const fs::path dir = m_core.core.root();
    const fs::path said = dir / "said.wav", speech = dir / "speech.wav", noise = dir / "noise.wav",
                   mix = dir / "mix.wav";
    ASSERT_EQ(run_command(fmt::format(
                  "espeak-ng -w '{}' 'Bu bir ses ölçümüdür, lütfen biraz konuşun ve bekleyin.'",
                  said.string())),
              "");
    // Speech at about −20 dBFS with pauses, then white noise at −60 dBFS RMS
    // (a uniform noise of peak a has an RMS of a/√3) under all of it.
    ASSERT_EQ(run_command(fmt::format("sox '{}' -r 48000 -c 1 -b 16 '{}' norm -14 pad 1 1 repeat 3 "
                                      "trim 0 11",
                                      said.string(), speech.string())),
              "");
    ASSERT_EQ(run_command(fmt::format("sox -n -r 48000 -c 1 -b 16 '{}' synth 11 whitenoise vol {}",
                                      noise.string(), 0.001 * std::sqrt(3.0))),
              "");
    ASSERT_EQ(run_command(fmt::format("sox -m -v 1 '{}' -v 1 '{}' '{}'", speech.string(),
                                      noise.string(), mix.string())),
              "");

    EXPECT_EQ(call(client(), "voice.analyze", R"({"start": true})")["result"],
              (Json{{"ok", true}}));
    const Json q =
        call(client(), "test.capture_wav", Json{{"device", "mic"}, {"path", mix.string()}}.dump());
    ASSERT_TRUE(q.contains("result")) << q.dump();
    Json st;
    std::vector<std::pair<double, double>> progress;  // seconds since the start, progress
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 130; ++i) {
        st = call(client(), "voice.analyze_status")["result"];
        if (st["state"] != "listening") break;
        progress.emplace_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            st["progress"].get<double>());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(st["state"], "done") << st.dump();
    EXPECT_NEAR(st["analysis"]["noise_db"].get<double>(), -60.0, 3.0) << st.dump();
    EXPECT_GT(st["analysis"]["speech_secs"].get<double>(), 0.0) << st.dump();
    EXPECT_TRUE(m_core.core.wait_for_log_line(
        "^ses değiştirici: ölçüm — gürültü -?\\d+ dBFS, konuşma -?\\d+ dBFS, SNR -?\\d+ dB, "
        "perde \\d+ Hz, notlar .*$"));
    // 0.125 a second of audio, and the audio comes in real time.
    ASSERT_GE(progress.size(), 20u);
    const auto& [t0, p0] = progress[progress.size() / 4];
    const auto& [t1, p1] = progress[progress.size() * 3 / 4];
    EXPECT_NEAR((p1 - p0) / (t1 - t0), 0.125, 0.02);
}

// Switching from "off" to a preset (and on to another) while a tone plays:
// the route's output never falls silent for more than 1 ms across the
// switches, while the new chain fills its delay lines and fades in.
TEST_F(ControllerVoiceRoute, SwitchingFromOffToAPresetLeavesNoHole) {
    const fs::path tone = m_core.core.root() / "tone.wav";
    // A tone that swells at a syllable's pace, never below half its level,
    // so the noise remover does not take it for steady noise.
    ASSERT_EQ(run_command(fmt::format("sox -n -r 48000 -c 1 -b 16 '{}' synth 4 sine 220 vol 0.3 "
                                      "tremolo 4 50",
                                      tone.string())),
              "");
    set_voice([](Json& v) {
        v["enabled"] = false;
        v["effect"] = nullptr;
        v["clean"] = Json{{"engine", "light"}};
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto route_gaps = [&] {
        return call(client(), "voice.state")["result"]["meter"].value("route_gaps", 0.0);
    };
    const double gaps_before = route_gaps();
    const fs::path out = m_core.core.root() / "switched.wav";
    (void)call(client(), "test.rendered", R"({"device":"vmic"})");
    const Json q =
        call(client(), "test.capture_wav", Json{{"device", "mic"}, {"path", tone.string()}}.dump());
    ASSERT_TRUE(q.contains("result")) << q.dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    set_voice([](Json& v) {
        v["enabled"] = true;
        v["effect"] = "builtin:chipmunk";
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    set_voice([](Json& v) { v["effect"] = "builtin:deep"; });
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    const Json w = call(client(), "test.rendered_wav",
                        Json{{"device", "vmic"}, {"path", out.string()}}.dump());
    ASSERT_TRUE(w.contains("result")) << w.dump();
    const std::vector<float> y = first_channel(out);
    // The tone's own span in the output: from its first loud sample to its
    // last, less the fades of its edges.
    auto loud = [](float v) { return std::fabs(v) > 0.05f; };
    const auto first = std::find_if(y.begin(), y.end(), loud);
    const auto last = std::find_if(y.rbegin(), y.rend(), loud).base();
    ASSERT_LT(first, last);
    ASSERT_GT(last - first, 3 * 48000) << "the tone did not come through";
    std::size_t longest = 0, run = 0;
    for (auto it = first + 480; it < last - 480; ++it) {
        run = std::fabs(*it) < 0.002f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // A block of silence the route put in because the machine starved it is
    // counted as such; only a quiet run without one is the switch's.
    if (route_gaps() == gaps_before) {
        EXPECT_LE(longest, 48u);
    } else {
        std::fprintf(stderr, "the route counted gaps under load: the switch is not judged\n");
    }
    const Json s = call(client(), "voice.state")["result"];
    EXPECT_EQ(s["status"], "active") << s.dump();
}

}  // namespace
}  // namespace tulmo::e2e

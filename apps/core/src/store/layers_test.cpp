/*
 * Tests layer folders, loading, mixing, the limiter and the edits on real WAV files made from sine
 * tones. LayerFixture makes a fresh layer folder in a temporary data folder, and EditFixture adds
 * an output and a mic layer that differ in rate and channels. The mix tests work on buffers in
 * memory. Refusal tests compare file bytes before and after, since an edit must reject a foreign
 * path before it changes anything.
 */
#include "store/layers.h"

#include <cmath>
#include <regex>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "engine/decode.h"
#include "engine/mixer.h"
#include "engine/wav.h"

#include "store/testing/library_testing.h"

namespace fs = std::filesystem;

namespace tulmo::core {
namespace {

using engine::DecodedAudio;
using testing::read_file;
using testing::write_file;

DecodedAudio tone(std::uint32_t rate, std::uint16_t channels, std::size_t frames, float amp = 0.5f,
                  float hz = 440.0f) {
    DecodedAudio a;
    a.sample_rate = rate;
    a.channels = channels;
    // Interleaved, with the same sample in each channel, so a mono and a stereo tone differ only
    // in layout. 6.2831853 is 2π.
    for (std::size_t i = 0; i < frames; ++i)
        for (std::uint16_t c = 0; c < channels; ++c)
            a.samples.push_back(
                amp * std::sin(6.2831853f * hz * static_cast<float>(i) / static_cast<float>(rate)));
    return a;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted for comparison.
    std::sort(out.begin(), out.end());
    return out;
}

struct LayerFixture : ::testing::Test {
    // Must come before folder, whose initializer already creates a folder inside this scope's data
    // folder.
    testing::DataDirScope scope;
    fs::path folder = *new_layer_folder(1);

    Layer layer_file(std::int64_t idx, const std::string& kind, const DecodedAudio& audio) {
        // Kind and idx together make the name, such as mic1.wav, so two layers of one kind do not
        // collide.
        fs::path p = folder / (kind + std::to_string(idx) + ".wav");
        EXPECT_TRUE(engine::write_wav_file(audio, p));
        return Layer{idx, kind, p.string(), 0.0, false};
    }
};

TEST_F(LayerFixture, FoldersAreNamedBySoundAndTimeWithASuffixWhenTaken) {
    EXPECT_EQ(folder.parent_path(), scope.data() / "layers");
    // Sound id 1, then the time in milliseconds, which has 13 digits.
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("1-\\d{13}")));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // Every name of the next 50 ms taken for n = 0 and 1; tried again when the
    // machine is too busy to call within that window.
    bool checked = false;
    for (int attempt = 0; attempt < 20 && !checked; ++attempt) {
        std::int64_t now = base::now_ms();
        // The call's own clock reading cannot be known beforehand, so the plain name and the "-1"
        // name are taken for each millisecond of the window. Whichever one it reads, "-2" is the
        // first free suffix.
        for (std::int64_t t = now; t < now + 50; ++t) {
            fs::create_directories(scope.data() / "layers" / fmt::format("7-{}", t));
            fs::create_directories(scope.data() / "layers" / fmt::format("7-{}-1", t));
        }
        auto second = new_layer_folder(7);
        ASSERT_TRUE(second);
        // The clock left the window, so the call may have read a time whose names were free; this
        // attempt proves nothing.
        if (base::now_ms() >= now + 50) continue;
        EXPECT_TRUE(std::regex_match(second->filename().string(), std::regex("7-\\d{13}-2")))
            << *second;
        checked = true;
    }
    EXPECT_TRUE(checked);
    testing::write_file(scope.data() / "blocked", "x");
    // The data folder now names a regular file, below which no folder can be created.
    testing::EnvGuard data("TULMO_DATA_DIR", (scope.data() / "blocked").c_str());
    auto r = new_layer_folder(8);
    ASSERT_FALSE(r);
    // Only the start is compared, because the message goes on with a folder name that holds the
    // current time.
    EXPECT_TRUE(r.error().message().starts_with("katman klasörü açılamadı: " +
                                                (scope.data() / "blocked" / "layers").string()));
}

TEST_F(LayerFixture, RecordingLayersAreWrittenOutputFirst) {
    auto layers = write_recording_layers(folder, tone(48000, 2, 4800), tone(16000, 1, 1600));
    ASSERT_TRUE(layers) << layers.error().text();
    std::vector<Layer> expected = {{0, "output", (folder / "output.wav").string(), 0.0, false},
                                   {1, "mic", (folder / "mic.wav").string(), 0.0, false}};
    EXPECT_EQ(*layers, expected);
    // The mic file keeps its 16 kHz: writing does not bring the tracks to a common format.
    EXPECT_EQ(engine::decode_audio_file(folder / "mic.wav")->sample_rate, 16000u);
    // The folder was not created, and writing layers does not create it.
    auto bad = write_recording_layers(folder / "gone", tone(48000, 2, 10), tone(48000, 1, 10));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().starts_with("dosya oluşturulamadı: "));
}

TEST_F(LayerFixture, LoadingBringsEveryLayerToStereoAtTheFirstRate) {
    EXPECT_EQ(load_layers({}).error().text(), "katman yok");
    EXPECT_EQ(mix_layers({}).error().text(), "katman yok");
    auto out = layer_file(0, "output", tone(48000, 2, 4800));
    // 8820 frames at 44.1 kHz last 0.2 s, twice as long as the output layer, so this one sets the
    // common length.
    auto mic = layer_file(1, "mic", tone(44100, 1, 8820, 0.25f));
    auto buffers = load_layers({out, mic});
    ASSERT_TRUE(buffers) << buffers.error().text();
    ASSERT_EQ(buffers->size(), 2u);
    for (const auto& b : *buffers) {
        EXPECT_EQ(b.sample_rate, 48000u);
        EXPECT_EQ(b.channels, 2u);
        EXPECT_EQ(b.samples.size(), 2u * 9600u);  // 8820 frames at 44.1 kHz is 9600 at 48 kHz
    }
    // The mono layer is on both sides; the shorter output layer ends in silence.
    const auto& m = (*buffers)[1].samples;
    // Exact equality holds because the mono signal is copied to both sides before resampling, and
    // both sides then go through the same steps.
    for (std::size_t i = 0; i < m.size(); i += 2) ASSERT_EQ(m[i], m[i + 1]);
    const auto& o = (*buffers)[0].samples;
    // The output's 4800 stereo frames fill the first 9600 samples; the rest is padding.
    EXPECT_TRUE(std::all_of(o.begin() + 9600, o.end(), [](float s) { return s == 0.0f; }));
    // A first layer at 44.1 kHz sets the rate of the whole mix.
    auto mix = mix_layers({mic, out});
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->sample_rate, 44100u);
    // The mic needs no resampling now and stays at 8820 frames; the output's 0.1 s comes to about
    // 4410 and is padded.
    EXPECT_EQ(mix->samples.size(), 2u * 8820u);

    Layer missing_mic{1, "mic", (folder / "none.wav").string(), 0.0, false};
    auto r = load_layers({out, missing_mic});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "mikrofon katmanı açılamadı");
    // The label is put around the decoder's error, which stays available as a cause.
    EXPECT_FALSE(r.error().causes().empty());
    // A kind that is neither output nor mic takes the headphone label.
    Layer other{0, "screen", (folder / "none.wav").string(), 0.0, false};
    EXPECT_EQ(load_layers({other}).error().message(), "kulaklık katmanı açılamadı");
}

TEST(LayerMix, GainsAndMutes) {
    EXPECT_EQ(db_to_gain(0.0, false), 1.0f);
    EXPECT_NEAR(db_to_gain(-6.0, false), 0.501f, 0.001f);
    // The lowest level a layer row accepts is a factor of 0.001, still not silence.
    EXPECT_NEAR(db_to_gain(-60.0, false), 0.001f, 1e-6f);
    EXPECT_NEAR(db_to_gain(12.0, false), 3.98f, 0.01f);
    EXPECT_EQ(db_to_gain(5.0, true), 0.0f);

    DecodedAudio a{{0.1f, 0.2f, 0.3f, 0.4f}, 48000, 2};
    // One frame against the two of a, so the last two samples of the mix come from a alone.
    DecodedAudio b{{0.5f, 0.5f}, 48000, 2};
    std::vector<Layer> layers = {{0, "output", "", 0.0, false}, {1, "mic", "", -6.0, false}};
    auto mix = sum_layers(layers, {a, b});
    EXPECT_EQ(mix.sample_rate, 48000u);
    EXPECT_EQ(mix.channels, 2u);
    ASSERT_EQ(mix.samples.size(), 4u);
    // 0.1 + 0.5 · 0.501, about 0.351: low enough for the limiter to leave it alone.
    EXPECT_NEAR(mix.samples[0], 0.1f + 0.5f * db_to_gain(-6.0, false), 1e-6f);
    EXPECT_FLOAT_EQ(mix.samples[3], 0.4f);
    layers[0].muted = true;
    layers[1].gain_db = -1000.0;  // works out to exactly 0
    auto silent = sum_layers(layers, {a, b});
    // One layer is muted and the other has a gain of 0, yet the mix keeps its full length of four
    // samples.
    EXPECT_EQ(silent.samples, std::vector<float>(4, 0.0f));
    // Without buffers there is no first rate to take, so the mixer's own rate is used.
    EXPECT_EQ(sum_layers({}, {}).sample_rate, 48000u);
    EXPECT_TRUE(sum_layers({}, {}).samples.empty());
}

TEST(LayerMix, TheLimiterHoldsTheCeilingAndReleasesIn80Ms) {
    const std::uint32_t rate = 48000;
    const std::size_t loud = 4800, quiet = 48000;
    DecodedAudio full;
    full.sample_rate = rate;
    full.channels = 2;
    full.samples.assign(2 * loud, 1.0f);
    // resize fills only the new samples, so the loud part stays at 1.0 and the tail is 0.1.
    full.samples.resize(2 * (loud + quiet), 0.1f);
    std::vector<Layer> layers = {{0, "output", "", 0.0, false}, {1, "mic", "", 0.0, false}};
    // The same buffer twice doubles it: 2.0 in the loud part and 0.2 in the quiet one. That pins
    // the gain at half the ceiling until the quiet part starts.
    auto mix = sum_layers(layers, {full, full});
    float peak = 0;
    for (float s : mix.samples) peak = std::max(peak, std::fabs(s));
    EXPECT_LE(peak, engine::kLimiterCeiling + 1e-7f);
    EXPECT_NEAR(mix.samples[0], engine::kLimiterCeiling, 1e-7f);
    // Gain after the loud part: C/2, recovering as 1 − (1 − C/2)·e^(−t/80 ms).
    for (std::size_t t : {1u, 3840u, 19200u}) {
        // 3840 frames are 80 ms at 48 kHz. After that many, e^(-1), about 37 %, of the gap to full
        // gain is left.
        double expected_gain = 1.0 - (1.0 - engine::kLimiterCeiling / 2.0) *
                                         std::exp(-static_cast<double>(t) / 3840.0);
        // Dividing by 0.2, the sum without limiting, leaves the bare gain. The first quiet frame
        // already takes one release step, hence t - 1.
        EXPECT_NEAR(mix.samples[2 * (loud + t - 1)] / 0.2, expected_gain, 1e-3) << t;
    }
    // NaN on the right takes the left sample's level.
    DecodedAudio odd{{2.0f, std::nanf(""), 0.5f, 0.5f}, rate, 2};
    auto m = sum_layers({layers[0]}, {odd});
    // The level is 2.0, so the gain is half the ceiling and the left sample lands on the ceiling.
    EXPECT_NEAR(m.samples[0], engine::kLimiterCeiling, 1e-6f);
}

TEST_F(LayerFixture, ReplacingWritesOnlyLayerFilesAndKeepsTheOldOneOnFailure) {
    auto out = layer_file(0, "output", tone(48000, 2, 480));
    DecodedAudio fresh = tone(48000, 2, 960, 0.1f);
    ASSERT_TRUE(replace_layer_file(fresh, out.path));
    // 960 frames instead of 480: the new audio is in place under the old name.
    EXPECT_EQ(engine::decode_audio_file(out.path)->frames(), 960u);
    // The temporary file became the layer file through the rename, so just one name remains.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"output0.wav"});

    // A row naming a file elsewhere (a restored layer of another machine).
    testing::TempDir elsewhere;
    write_file(elsewhere / "victim.wav", "precious");
    // The link itself lies in the layer folder, but its target does not; writing through it would
    // reach the outside file.
    fs::create_symlink(elsewhere / "victim.wav", folder / "link.wav");
    for (const fs::path& p : {elsewhere / "victim.wav", folder / "link.wav",
                              scope.data() / "layers" / ".." / "x.wav"}) {
        auto r = replace_layer_file(fresh, p);
        ASSERT_FALSE(r) << p;
        EXPECT_EQ(r.error().text(), "katman dosyası katman klasöründe değil: " + p.string());
    }
    EXPECT_EQ(read_file(elsewhere / "victim.wav"), "precious");
    // The refusal comes before the temporary file is created, so nothing appears beside the target
    // either.
    EXPECT_FALSE(fs::exists(elsewhere / "victim.tulmo-tmp.wav"));

    // A write failure removes the temporary file.
    DecodedAudio bad;
    // Default-constructed audio has no valid format, so the write fails before any rename.
    auto w = replace_layer_file(bad, out.path);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().text(), "geçersiz ses biçimi");
    EXPECT_FALSE(fs::exists(folder / "output0.tulmo-tmp.wav"));

    // A locked layer file: the move fails, the old file stays, no leftovers.
    std::string before = read_file(out.path);
    // An immutable file cannot be replaced by a rename. Setting the flag takes special rights and
    // file system support, so without them the rest is skipped; the checks above have already run.
    if (std::system(("chattr +i " + out.path + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr is not available here";
    auto locked = replace_layer_file(fresh, out.path);
    // Unlocked before any assertion can leave the test, as the temporary folder could not be
    // deleted with an immutable file in it.
    std::system(("chattr -i " + out.path).c_str());
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().message(), "katman yerine konamadı");
    EXPECT_EQ(read_file(out.path), before);
    EXPECT_FALSE(fs::exists(folder / "output0.tulmo-tmp.wav"));
}

// The two layers of a recording, one second each, as a recorder leaves them.
struct EditFixture : LayerFixture {
    // The base fixture is built first, so folder exists by the time these initializers write into
    // it.
    Layer out = layer_file(0, "output", tone(48000, 2, 48000));
    Layer mic = layer_file(1, "mic", tone(44100, 1, 44100, 0.25f, 220.0f));
    std::vector<Layer> both{out, mic};

    // Raw bytes rather than decoded audio, so that even a rewrite with the same sound in another
    // format shows up.
    std::vector<std::string> files() { return {read_file(out.path), read_file(mic.path)}; }
};

TEST_F(EditFixture, TrimsRewriteEveryLayerOrNone) {
    auto before = files();
    // The empty list is refused while loading, before the ranges are looked at.
    EXPECT_EQ(trim_layers({}, {{0, 10}}).error().text(), "katman yok");
    EXPECT_EQ(trim_layers(both, {}).error().text(), "en az bir parça kalmalı");
    // A range that ends before it starts is refused; like the cases above, it leaves both files as
    // they were.
    EXPECT_EQ(trim_layers(both, {{500, 100}}).error().text(), "geçersiz parça: 500–100 ms");
    EXPECT_EQ(files(), before);

    // A layer row pointing outside the layers folder stops the trim before
    // any file is written.
    testing::TempDir elsewhere;
    // A valid WAV file, so loading and trimming succeed and the path check alone stops the edit.
    ASSERT_TRUE(engine::write_wav_file(tone(48000, 2, 4800), elsewhere / "x.wav"));
    std::string foreign = read_file(elsewhere / "x.wav");
    // The good layer comes first: if paths were checked during writing, it would already be
    // rewritten when the foreign one is found.
    auto r =
        trim_layers({out, Layer{1, "mic", (elsewhere / "x.wav").string(), 0, false}}, {{0, 50}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "katman dosyası katman klasöründe değil: " + (elsewhere / "x.wav").string());
    EXPECT_EQ(files(), before);
    EXPECT_EQ(read_file(elsewhere / "x.wav"), foreign);

    // Keeps 500 ms, which is 24000 frames at 48 kHz.
    ASSERT_TRUE(trim_layers(both, {{100, 600}})) << "trim";
    for (const auto& l : both) {
        auto a = *engine::decode_audio_file(l.path);
        // Holds for the mic as well, which started as 44.1 kHz mono and is rewritten in the format
        // of the first layer.
        EXPECT_EQ(a.sample_rate, 48000u) << l.kind;
        EXPECT_EQ(a.channels, 2u);
        EXPECT_EQ(a.frames(), 24000u);
        EXPECT_NEAR(a.samples[0], 0.0f, 1e-4f);  // faded in from silence
    }
}

TEST_F(EditFixture, EffectsGoIntoTheChosenLayerOnly) {
    auto before = files();
    engine::Effects quieter;
    quieter.gain = -6.0f;
    EXPECT_EQ(apply_effects_to_layers({}, 1, std::nullopt, quieter).error().text(), "katman yok");
    // No layer has idx 5, so the call succeeds and writes nothing.
    ASSERT_TRUE(apply_effects_to_layers(both, 5, std::nullopt, quieter));
    EXPECT_EQ(files(), before);

    // Mixed only: nothing written; the muted output leaves the mic at half level.
    std::vector<Layer> mic_only = both;
    // Only the mic is heard, so the peak measured below is that of the changed layer.
    mic_only[0].muted = true;
    auto plain = *mix_layers(mic_only);
    auto mixed = mix_layers_with_effects(mic_only, 1, std::nullopt, quieter);
    ASSERT_TRUE(mixed) << mixed.error().text();
    EXPECT_EQ(files(), before);
    ASSERT_EQ(mixed->samples.size(), plain.samples.size());
    double ratio = 0;
    for (std::size_t i = 0; i < plain.samples.size(); ++i)
        ratio = std::max(ratio, static_cast<double>(std::fabs(mixed->samples[i])));
    // The mic tone peaks at 0.25, and -6 dB brings it to about 0.125.
    EXPECT_NEAR(ratio, 0.25 * db_to_gain(-6.0, false), 0.01);
    // A faster layer gets shorter; the mix keeps the longest length.
    engine::Effects faster;
    // At double speed the mic shrinks from 48000 to about 24000 frames, while the untouched output
    // keeps its 48000.
    faster.speed = 2.0f;
    auto fast = mix_layers_with_effects(both, 1, std::nullopt, faster);
    ASSERT_TRUE(fast) << fast.error().text();
    EXPECT_EQ(fast->frames(), 48000u);

    // The effects cover the first half second, but the whole mic file is rewritten.
    ASSERT_TRUE(apply_effects_to_layers(both, 1, std::pair(0.0, 500.0), quieter));
    auto after = files();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_NE(after[1], before[1]);
    auto m = *engine::decode_audio_file(mic.path);
    // Shows the conversion again: a 44.1 kHz mono file comes back at the output layer's rate and
    // in stereo.
    EXPECT_EQ(m.sample_rate, 48000u);
    EXPECT_EQ(m.channels, 2u);

    // Every layer, with one of them foreign: refused before anything is written.
    testing::TempDir elsewhere;
    ASSERT_TRUE(engine::write_wav_file(tone(48000, 2, 4800), elsewhere / "x.wav"));
    auto r =
        apply_effects_to_layers({out, Layer{1, "mic", (elsewhere / "x.wav").string(), 0, false}},
                                std::nullopt, std::nullopt, quieter);
    ASSERT_FALSE(r);
    // The output layer comes first and is a proper layer file, so unchanged bytes show that all
    // chosen paths are checked before the first write.
    EXPECT_EQ(files()[0], after[0]);
}

}  // namespace
}  // namespace tulmo::core

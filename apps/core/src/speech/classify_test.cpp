#include "speech/classify.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

#include <gtest/gtest.h>

#include "engine/testing/classifier_stand_ins.h"
#include "engine/wav.h"
#include "platform/net/crypto.h"

#include "speech/classify_models.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;

TEST(ClassifyChunks, Counts) {
    // Chunks of 320,000 samples, with one sample more opening a second chunk. 25 and 45 seconds
    // both give 3, so the count stops there.
    EXPECT_EQ(efficientat_chunk_count(3 * 32000), 1u);
    EXPECT_EQ(efficientat_chunk_count(25 * 32000), 3u);
    EXPECT_EQ(efficientat_chunk_count(45 * 32000), 3u);
    EXPECT_EQ(efficientat_chunk_count(320'001), 2u);
    // Empty audio still counts as one chunk. A million samples would fill more than six chunks of
    // 160,000, yet six is the expected limit.
    for (auto [m, n] :
         {std::pair<std::size_t, std::size_t>{0, 1}, {160'000, 1}, {160'001, 2}, {1'000'000, 6}})
        EXPECT_EQ(yamnet_chunk_count(m), n) << m;
}

TEST(ClassifySlice, StartsAtTheFirstAudibleFrameForAtMost61Seconds) {
    engine::DecodedAudio a;
    a.sample_rate = 100;
    a.channels = 2;
    a.samples.assign(2 * 100 * 70, 0.0f);
    a.samples[2 * 500 + 1] = 0.0001f;  // frame 500, right channel
    a.samples[2 * 400] = 0.00009f;     // below the level
    auto s = classify_slice(a);
    ASSERT_TRUE(s);
    // The slice is given in sample positions, not frames. The audible sample sits at 1001 in the
    // right channel, but the slice starts at 1000 so that it begins on a whole frame.
    EXPECT_EQ(s->first, 1000u);
    EXPECT_EQ(s->second, 1000u + 2 * 100 * 61);

    // Leaves 10 samples after the start, so the end must stop at the buffer's 1010 instead of 61
    // seconds on.
    a.samples.resize(1000 + 10);
    s = classify_slice(a);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->second, 1010u);

    // Negative samples just under the level: the magnitude decides, and audio with no audible
    // frame gives no slice.
    std::fill(a.samples.begin(), a.samples.end(), -0.00009f);
    EXPECT_FALSE(classify_slice(a));
}

TEST(ClassMaxima, GreaterScoresReplaceAndNaNsAndExtrasAreIgnored) {
    std::vector<float> maxima(kEfficientAtClasses, 0.0f);
    // Against maxima of 0, the NaN and the −1 must both leave their entries unchanged.
    std::vector<float> first = {0.5f, std::nanf(""), -1.0f};
    fold_class_maxima(maxima, first);
    EXPECT_EQ(maxima[0], 0.5f);
    EXPECT_EQ(maxima[1], 0.0f);
    EXPECT_EQ(maxima[2], 0.0f);
    // 600 scores are more than the 527 classes; the surplus must neither be written nor grow the
    // vector.
    std::vector<float> second(600, 0.25f);
    fold_class_maxima(maxima, second);
    EXPECT_EQ(maxima[0], 0.5f);
    EXPECT_EQ(maxima[1], 0.25f);
    EXPECT_EQ(maxima.size(), kEfficientAtClasses);
}

// Builds a rows × 521 output stored row by row, with 0.1 in the other classes and `silence` in the
// silence column.
engine::OnnxOutput yamnet_output(std::size_t rows, float silence = 0.0f) {
    engine::OnnxOutput o;
    o.dims = {std::int64_t(rows), 521};
    o.values.assign(rows * 521, 0.1f);
    for (std::size_t i = 0; i < rows; ++i) o.values[i * 521 + kYamnetSilence] = silence;
    return o;
}

TEST(YamnetRows, KeptByLevelAndSilenceAndCutAtTheAudiosEnd) {
    std::vector<std::vector<float>> rows;
    std::vector<float> loud(kYamnetChunk, 0.0031f), quiet(kYamnetChunk, 0.003f);
    // The two levels straddle the limit: a chunk at 0.0031 keeps its rows and one at 0.003 loses
    // them.
    ASSERT_TRUE(keep_yamnet_rows(loud, 0, kYamnetChunk, yamnet_output(20), rows));
    EXPECT_EQ(rows.size(), 20u);
    rows.clear();
    ASSERT_TRUE(keep_yamnet_rows(quiet, 0, kYamnetChunk, yamnet_output(20), rows));
    EXPECT_EQ(rows.size(), 0u);
    // A silence score of 0.5 drops a row even in a loud chunk, while 0.49 keeps it.
    ASSERT_TRUE(keep_yamnet_rows(loud, 0, kYamnetChunk, yamnet_output(20, 0.5f), rows));
    EXPECT_EQ(rows.size(), 0u);
    ASSERT_TRUE(keep_yamnet_rows(loud, 0, kYamnetChunk, yamnet_output(20, 0.49f), rows));
    EXPECT_EQ(rows.size(), 20u);

    // 200,000 samples: the second chunk holds 40,000 of them, rows 0 to 5.
    rows.clear();
    ASSERT_TRUE(keep_yamnet_rows(loud, 1, 40'000, yamnet_output(20), rows));
    EXPECT_EQ(rows.size(), 6u);

    engine::OnnxOutput bad;
    // One column short of 521, so the output must be refused as a whole.
    bad.dims = {20, 520};
    bad.values.assign(20 * 520, 0.1f);
    EXPECT_FALSE(keep_yamnet_rows(loud, 0, kYamnetChunk, bad, rows));
}

// A tools folder of its own with the runtime beside the build and the given
// models (symbolic links to the stand-ins); optional pins.
class ClassifyFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(testing::classifier_stand_ins().empty());
        char tmpl[] = "/tmp/tulmo-classify-test-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        m_dir = tmpl;
        fs::create_directories(m_dir / "tools" / "models");
        ::setenv("TULMO_TOOLS_DIR", (m_dir / "tools").c_str(), 1);
        ::setenv("TULMO_DATA_DIR", (m_dir / "data").c_str(), 1);
    }
    void TearDown() override {
        // Forgets the loaded models before their folder goes, since the next test installs its own
        // set under the same file names.
        forget_classifier_models();
        ::unsetenv("TULMO_TEST_OVERRIDES");
        fs::remove_all(m_dir);
    }
    // Written before the first read of the overrides in this process.
    void overrides(const std::string& pins_json = "{}") {
        // The stream is a temporary, so the file is complete and closed before the variable points
        // to it. `pins_json` is pasted in unescaped and must be a valid JSON object.
        std::ofstream(m_dir / "o.json")
            << "{\"onnxruntime_library\": \"" << TULMO_ONNXRUNTIME_LIBRARY
            << "\", \"pins\": " << pins_json << "}";
        ::setenv("TULMO_TEST_OVERRIDES", (m_dir / "o.json").c_str(), 1);
    }
    void install(const char* stand_in, std::string_view as) {
        fs::create_symlink(testing::classifier_stand_ins() / stand_in, models() / as);
    }
    fs::path models() const { return m_dir / "tools" / "models"; }
    // `lead` is seconds of silence put before the tone, so the file lasts lead + seconds.
    fs::path tone(double freq, double dbfs, double seconds, double lead = 0.0) {
        engine::DecodedAudio a;
        a.sample_rate = 32000;
        a.channels = 1;
        const auto lead_n = std::size_t(lead * 32000);
        a.samples.assign(lead_n + std::size_t(seconds * 32000), 0.0f);
        // Decibels to amplitude: −20 gives 0.1, −6 about 0.5 and −90 about 0.00003.
        const double amp = std::pow(10.0, dbfs / 20.0);
        for (std::size_t i = lead_n; i < a.samples.size(); ++i)
            a.samples[i] =
                float(amp * std::sin(2.0 * std::numbers::pi * freq * double(i) / 32000.0));
        // The counter gives every tone of a test its own file, so an earlier one is not
        // overwritten.
        fs::path p = m_dir / ("tone-" + std::to_string(m_files++) + ".wav");
        EXPECT_TRUE(engine::write_wav_file(a, p));
        return p;
    }

    fs::path m_dir;
    int m_files = 0;
};

TEST_F(ClassifyFiles, KindsOfTheFixtureTones) {
    overrides();
    install("efficientat-mn10-as-v2.onnx", kEfficientAtFile);
    install("yamnet-speech.onnx", kYamnetFile);
    struct Case {
        double freq, dbfs, seconds, lead;
        SoundKind kind;
        bool sure, confirmed;
    } cases[] = {
        {1000, -6, 10, 0, SoundKind::Speech, true, false},
        {4000, -6, 10, 0, SoundKind::Music, true, false},
        {12000, -6, 10, 0, SoundKind::Effect, true, false},
        {1000, -6, 10, 5, SoundKind::Speech, true, false},
        {1000, -20, 10, 0, SoundKind::Speech, true, true},  // YAMNet confirms
    };
    for (const auto& c : cases) {
        auto r = classify_sound(tone(c.freq, c.dbfs, c.seconds, c.lead));
        ASSERT_TRUE(r) << r.error().error.text();
        // The result has two layers: the outer one holds an error, the inner one is empty when
        // there was nothing audible to classify.
        ASSERT_TRUE(*r) << c.freq;
        EXPECT_EQ((*r)->kind, c.kind) << c.freq << " " << c.dbfs;
        EXPECT_EQ((*r)->sure, c.sure) << c.freq << " " << c.dbfs;
        EXPECT_EQ((*r)->confirmed, c.confirmed) << c.freq << " " << c.dbfs;
    }
    auto silent = classify_sound(tone(1000, -90, 5));  // below 0.0001 throughout
    ASSERT_TRUE(silent);
    EXPECT_FALSE(*silent);
}

TEST_F(ClassifyFiles, ModelErrorsCarryTheirContext) {
    overrides();
    auto path = tone(1000, -20, 10);
    // Nothing is installed yet, so the first failure is the missing EfficientAT file, and its name
    // must appear in the text.
    auto missing = classify_sound(path);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ClassifyErrorClass::ClassifierModelError);
    EXPECT_EQ(missing.error().error.text(),
              "ses türü modeli çalışmıyor: ses türü modeli yok (efficientat-mn10-as-v2.onnx)");
    std::vector<float> wave(1000, 0.1f);
    auto no_yamnet = run_yamnet(wave);
    ASSERT_FALSE(no_yamnet);
    EXPECT_EQ(no_yamnet.error().text(),
              "ses türü modeli çalışmıyor: ses türü modeli yok (yamnet.onnx)");

    // The files now exist but cannot be loaded. The outer message stays the same and the loader's
    // own error becomes its single cause.
    install("efficientat-broken.onnx", kEfficientAtFile);
    install("yamnet-broken.onnx", kYamnetFile);
    auto junk = classify_sound(path);
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().kind, ClassifyErrorClass::ClassifierModelError);
    EXPECT_EQ(junk.error().error.message(), "ses türü modeli çalışmıyor");
    ASSERT_EQ(junk.error().error.causes().size(), 1u);
    auto yam = run_yamnet(wave);
    ASSERT_FALSE(yam);
    EXPECT_EQ(yam.error().message(), "ses türü modeli çalışmıyor");
    // No pin in this build: the file is not judged corrupt.
    EXPECT_TRUE(fs::is_symlink(models() / kEfficientAtFile));
}

TEST_F(ClassifyFiles, ABrokenYamnetLeavesTheUnsureAnswer) {
    overrides();
    install("efficientat-mn10-as-v2.onnx", kEfficientAtFile);
    install("yamnet-broken.onnx", kYamnetFile);
    // The −20 dB tone gives an unsure first answer, as in the fixture table where YAMNet had to
    // confirm it. Here YAMNet cannot run, and the call must still succeed with sure left false.
    auto r = classify_sound(tone(1000, -20, 10));
    ASSERT_TRUE(r) << r.error().error.text();
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->kind, SoundKind::Speech);
    EXPECT_FALSE((*r)->sure);
}

TEST_F(ClassifyFiles, ACorruptPinnedModelIsRemoved) {
    auto good = platform::net::sha256_file_hex(testing::classifier_stand_ins() /
                                               "efficientat-mn10-as-v2.onnx");
    ASSERT_TRUE(good);
    overrides("{\"efficientat-mn10-as-v2.onnx\": \"" + *good + "\"}");
    // A copy rather than a link, so the removal checked below concerns a real file in the test's
    // own folder.
    fs::copy_file(testing::classifier_stand_ins() / "efficientat-broken.onnx",
                  models() / kEfficientAtFile);
    auto r = classify_sound(tone(1000, -6, 10));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ClassifyErrorClass::ClassifierModelError);
    EXPECT_FALSE(fs::exists(models() / kEfficientAtFile));
}

TEST_F(ClassifyFiles, AnUndecodableFileIsAnOrdinaryError) {
    overrides();
    std::ofstream(m_dir / "text.wav") << "not audio at all";
    // No models are installed either, so the kind Other also shows that decoding fails before any
    // model is looked for.
    auto r = classify_sound(m_dir / "text.wav");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ClassifyErrorClass::Other);
}

TEST_F(ClassifyFiles, TheSecondPreparationRunsWithoutOptimisation) {
    overrides();
    install("yamnet-speech.onnx", kYamnetFile);
    std::vector<engine::OnnxOptimisation> asked;
    // Fails only the optimised attempt and hands the other one to the real loader, recording what
    // was asked.
    auto first_fails =
        [&](const fs::path& p, std::span<const std::int64_t> shape,
            engine::OnnxOptimisation o) -> base::Result<std::unique_ptr<engine::OnnxModel>> {
        asked.push_back(o);
        if (o == engine::OnnxOptimisation::All) return base::fail("optimised preparation failed");
        return load_onnx_model(p, shape, o);
    };
    auto m = load_classifier_model(yamnet_model(), kYamnetShape, first_fails);
    ASSERT_TRUE(m) << m.error().text();
    // Compares the whole list, so a third attempt or a reversed order would fail too.
    EXPECT_EQ(asked, (std::vector{engine::OnnxOptimisation::All, engine::OnnxOptimisation::None}));

    auto both_fail =
        [](const fs::path&, std::span<const std::int64_t>,
           engine::OnnxOptimisation o) -> base::Result<std::unique_ptr<engine::OnnxModel>> {
        return base::fail(o == engine::OnnxOptimisation::All ? "first" : "second");
    };
    auto f = load_classifier_model(yamnet_model(), kYamnetShape, both_fail);
    ASSERT_FALSE(f);
    // When both attempts fail, the error of the second is the one reported.
    EXPECT_EQ(f.error().text(), "second");
}

TEST_F(ClassifyFiles, InstalledMeansTheExactSize) {
    overrides();
    EXPECT_FALSE(classifier_models_installed());
    install("efficientat-mn10-as-v2.onnx", kEfficientAtFile);
    // One model present satisfies the single check but not the check for both.
    EXPECT_TRUE(classifier_model_installed(efficientat_model()));
    EXPECT_FALSE(classifier_models_installed());
    {
        std::ofstream short_file(models() / kYamnetFile, std::ios::binary);
        // One byte short of the expected size. The enclosing block closes the stream, so the full
        // length is on disk before the check.
        short_file << std::string(kYamnetSize - 1, 'x');
    }
    EXPECT_FALSE(classifier_model_installed(yamnet_model()));
    fs::remove(models() / kYamnetFile);
    // A directory under the model's name must not count as installed.
    fs::create_directory(models() / kYamnetFile);
    EXPECT_FALSE(classifier_model_installed(yamnet_model()));
    fs::remove(models() / kYamnetFile);
    install("yamnet-music.onnx", kYamnetFile);
    EXPECT_TRUE(classifier_models_installed());
}

}  // namespace
}  // namespace tulmo::core

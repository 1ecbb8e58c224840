/*
 * Tests loading and running of `OnnxModel` with the runtime library named by the build and a
 * folder of test models. The cases cover good models at both optimisation settings, inputs refused
 * at load, an unreadable model, an input of the wrong length and a runtime that cannot be opened.
 * Each test first asserts that the model folder is known, so that a missing folder shows as such
 * and not as a load error.
 */
#include "engine/onnx_model.h"

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/testing/classifier_stand_ins.h"

namespace tulmo::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSpecShape[] = {1, 513, 1000};
constexpr std::int64_t kWaveShape[] = {160000};

const fs::path kLibrary = TULMO_ONNXRUNTIME_LIBRARY;

fs::path stand_in(const char* name) { return testing::classifier_stand_ins() / name; }

TEST(OnnxModel, StandInsLoadAndRunWithAndWithoutOptimisation) {
    ASSERT_FALSE(testing::classifier_stand_ins().empty());
    for (auto opt : {OnnxOptimisation::All, OnnxOptimisation::None}) {
        auto eff =
            OnnxModel::load(kLibrary, stand_in("efficientat-mn10-as-v2.onnx"), kSpecShape, opt);
        ASSERT_TRUE(eff) << eff.error().text();
        // The buffer is row-major, 513 rows of 1000 frames: row b starts at b * 1000, so row 32
        // fills indexes 32000 to 32999.
        std::vector<float> spec(513 * 1000, 0.0f);
        for (std::size_t f = 0; f < 1000; ++f) spec[32 * 1000 + f] = 1e4f;  // bin 32: "speech"
        auto out = (*eff)->run(spec);
        ASSERT_TRUE(out) << out.error().text();
        EXPECT_EQ(out->dims, (std::vector<std::int64_t>{1, 527}));
        ASSERT_EQ(out->values.size(), 527u);
        EXPECT_GT(out->values[0], 0.7f);
        EXPECT_LT(out->values[137], 0.01f);

        auto yam = OnnxModel::load(kLibrary, stand_in("yamnet-music.onnx"), kWaveShape, opt);
        ASSERT_TRUE(yam) << yam.error().text();
        std::vector<float> wave(160000, 0.1f);
        auto rows = (*yam)->run(wave);
        ASSERT_TRUE(rows) << rows.error().text();
        EXPECT_EQ(rows->dims, (std::vector<std::int64_t>{20, 521}));
        EXPECT_FLOAT_EQ(rows->values[132], 0.9f);
        // Row 19 is the last of 20 and starts at 521 * 19 = 9899, so this is its column 132.
        // Together with the line above, it checks both ends of the output.
        EXPECT_FLOAT_EQ(rows->values[521 * 19 + 132], 0.9f);
    }
}

TEST(OnnxModel, InputOfAnotherShapeOrTypeIsRefusedAtLoad) {
    ASSERT_FALSE(testing::classifier_stand_ins().empty());
    // The first test loads this same model with {1, 513, 1000}, so here the shape alone causes the
    // refusal.
    const std::int64_t short_frames[] = {1, 513, 999};
    const std::int64_t other_rank[] = {513, 1000};
    struct Case {
        const char* file;
        std::span<const std::int64_t> shape;
    } cases[] = {
        {"efficientat-mn10-as-v2.onnx", short_frames},
        {"efficientat-mn10-as-v2.onnx", other_rank},
        {"int-input.onnx", kSpecShape},
    };
    for (const auto& c : cases) {
        auto m = OnnxModel::load(kLibrary, stand_in(c.file), c.shape, OnnxOptimisation::All);
        ASSERT_FALSE(m) << c.file;
        // The messages go on differently, with the shapes or with the element type, so only their
        // common start is compared.
        EXPECT_TRUE(m.error().message().starts_with("modelin girişi beklenen biçimde değil"))
            << m.error().text();
    }
}

TEST(OnnxModel, JunkGivesTheRuntimesMessageAlone) {
    ASSERT_FALSE(testing::classifier_stand_ins().empty());
    auto m = OnnxModel::load(kLibrary, stand_in("efficientat-broken.onnx"), kSpecShape,
                             OnnxOptimisation::All);
    ASSERT_FALSE(m);
    EXPECT_FALSE(m.error().message().empty());
    // The runtime itself opens here and `CreateSession` fails. Its status text must arrive as the
    // message, with no context wrapped around it.
    EXPECT_TRUE(m.error().causes().empty()) << m.error().text();
    EXPECT_EQ(m.error().message().find("ONNX çalışma ortamı"), std::string::npos);
}

TEST(OnnxModel, RunRefusesAnInputOfTheWrongLength) {
    ASSERT_FALSE(testing::classifier_stand_ins().empty());
    auto m = OnnxModel::load(kLibrary, stand_in("yamnet-speech.onnx"), kWaveShape,
                             OnnxOptimisation::All);
    ASSERT_TRUE(m) << m.error().text();
    // The load succeeds because it sees only the declared shape; `run` is what compares 1000
    // floats with the 160000 expected.
    std::vector<float> wave(1000, 0.0f);
    EXPECT_FALSE((*m)->run(wave));
}

// Each test case runs in a process of its own, so this one opens no runtime
// before the failed attempt; the next load with the right path succeeds.
TEST(OnnxModel, AMissingRuntimeFailsAndIsTriedAgain) {
    ASSERT_FALSE(testing::classifier_stand_ins().empty());
    auto m = OnnxModel::load("/nonexistent/libonnxruntime.so.1", stand_in("yamnet-speech.onnx"),
                             kWaveShape, OnnxOptimisation::All);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message(), "ONNX çalışma ortamı açılamadı");
    // The message is the context added by `open_runtime`; the loader's own text has to survive
    // beneath it as a cause.
    EXPECT_FALSE(m.error().causes().empty());
    auto again = OnnxModel::load(kLibrary, stand_in("yamnet-speech.onnx"), kWaveShape,
                                 OnnxOptimisation::All);
    EXPECT_TRUE(again) << again.error().text();
}

}  // namespace
}  // namespace tulmo::engine

/*
 * Checks the two rule functions with hand-made score vectors, many of them placed exactly on a
 * threshold. Two small builders start from a uniform vector and overwrite the named class indices,
 * so a case states only the scores that matter. The first test runs a table through the
 * single-vector rules, the second feeds groups of identical rows to the voting rules.
 */
#include "speech/classify_rules.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// `rest` fills the classes not named in `set`, so a nonzero value also raises the singing and
// music scores.
std::vector<float> scores(std::initializer_list<std::pair<std::size_t, float>> set,
                          float rest = 0.0f) {
    std::vector<float> s(kEfficientAtClasses, rest);
    for (auto [i, v] : set) s[i] = v;
    return s;
}

// The boundary cases use float literals on purpose: 0.6f meets the 0.6f threshold exactly, and
// 0.35f fails the strict "below 0.35f" test while 0.34f passes it.
TEST(EfficientAtKind, Table) {
    struct Case {
        const char* name;
        std::vector<float> s;
        SoundKind kind;
        bool sure;
    } cases[] = {
        {"speech below singing", scores({{0, 0.65f}, {27, 0.7f}}), SoundKind::Music, false},
        {"third rule", scores({{0, 0.5f}}, 0.1f), SoundKind::Speech, false},
        {"all below 0.3", scores({}, 0.2f), SoundKind::Effect, true},
        {"speech exactly 0.6f", scores({{0, 0.6f}}), SoundKind::Speech, false},
        {"speech 0.7f", scores({{0, 0.7f}}), SoundKind::Speech, true},
        {"music 0.6f, speech 0.35f", scores({{137, 0.6f}, {0, 0.35f}}), SoundKind::Music, false},
        {"music 0.6f, speech 0.34f", scores({{137, 0.6f}, {0, 0.34f}}), SoundKind::Music, true},
        {"NaN speech", scores({{0, kNaN}, {137, 0.2f}}), SoundKind::Effect, false},
        {"NaN singing skipped", scores({{0, 0.65f}, {27, kNaN}, {28, 0.2f}}), SoundKind::Speech,
         false},
        {"effect, music 0.3", scores({{137, 0.3f}}), SoundKind::Effect, false},
    };
    for (const auto& c : cases) {
        auto r = efficientat_kind(c.s);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.sure, c.sure) << c.name;
        EXPECT_FALSE(r.confirmed);
    }
    // Index 33 is one of the singing classes, so the reported music score is 0.7 from singing, not
    // the 0.1 at index 137.
    auto r = efficientat_kind(scores({{0, 0.65f}, {33, 0.7f}, {137, 0.1f}}));
    EXPECT_FLOAT_EQ(r.speech, 0.65f);
    EXPECT_FLOAT_EQ(r.music, 0.7f);
    // Fewer than 527 scores read as 0.
    std::vector<float> short_scores = {0.8f};
    EXPECT_EQ(efficientat_kind(short_scores).kind, SoundKind::Speech);
}

std::vector<float> row(std::initializer_list<std::pair<std::size_t, float>> set) {
    std::vector<float> r(kYamnetClasses, 0.0f);
    for (auto [i, v] : set) r[i] = v;
    return r;
}

TEST(YamnetKind, Table) {
    EXPECT_FALSE(yamnet_kind({}));

    // 8 speech votes of 10 give S = 0.8f, which meets 0.8 in 32-bit floats.
    std::vector<std::vector<float>> rows(8, row({{0, 0.9f}, {132, 0.05f}}));
    rows.resize(10, row({{100, 0.9f}, {132, 0.05f}}));
    auto speech = yamnet_kind(rows);
    ASSERT_TRUE(speech);
    EXPECT_EQ(speech->kind, SoundKind::Speech);
    EXPECT_TRUE(speech->sure);

    // Music by the first rule, sure through its mean (at least 0.45) with M 0.5.
    std::vector<std::vector<float>> music(5, row({{140, 0.75f}}));
    // The mean is (5 · 0.75 + 5 · 0.25) / 10 = 0.5 and the weighted vote 0.5 · 0.5 + 0.5 = 0.75,
    // so Music wins although speech holds half the votes.
    music.resize(10, row({{0, 0.9f}, {140, 0.25f}}));
    auto m = yamnet_kind(music);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, SoundKind::Music);
    EXPECT_TRUE(m->sure);

    // Silence counts among the other classes.
    std::vector<std::vector<float>> silent(10, row({{494, 0.4f}, {0, 0.1f}}));
    auto e = yamnet_kind(silent);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, SoundKind::Effect);
    EXPECT_TRUE(e->sure);

    // Speech with too much music around it is not sure.
    std::vector<std::vector<float>> busy(10, row({{0, 0.9f}, {24, 0.2f}}));
    // The mean music score of 0.2 is too low for the music rule at 0.3, yet too high for sure
    // speech, which needs less than 0.15.
    auto b = yamnet_kind(busy);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->kind, SoundKind::Speech);
    EXPECT_FALSE(b->sure);
}

}  // namespace
}  // namespace tulmo::core

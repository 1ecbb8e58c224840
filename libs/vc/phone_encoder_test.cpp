#include "vc/phone_encoder.h"

#include <gtest/gtest.h>

#include "vc/testing/shared_model.h"

namespace tulmo::vc {
namespace {

TEST(PhoneEncoder, StepsAndFrameAlignment) {
    auto e = build_phone_encoder(testing::shared_weights());
    ASSERT_TRUE(e) << e.error().text();
    std::vector<float> x(160, 0.0f);
    EXPECT_FALSE(phone_encoder_step(*e, x));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(phone_encoder_step(*e, x)) << i;

    // Unprimed: the first frame completes with sample 240, then every 160th.
    PhoneEncoder raw = *e;
    for (auto& l : raw.layers) {
        std::fill(l.history.begin(), l.history.end(), 0.0f);
        l.pushed = 0;
    }
    std::vector<int> frames;
    for (int n = 1; n <= 600; ++n)
        if (feature_extractor_push(raw, 0.25f)) frames.push_back(n);
    EXPECT_EQ(frames, (std::vector<int>{240, 400, 560}));

    reset_phone_encoder(*e);
    frames.clear();
    for (int n = 1; n <= 400; ++n)
        if (feature_extractor_push(*e, 0.25f)) frames.push_back(n);
    EXPECT_EQ(frames, (std::vector<int>{200, 360}));
}

TEST(PhoneEncoder, SilenceGivesTheBiasOnlyFeature) {
    auto e = build_phone_encoder(testing::shared_weights()).value();
    BlockStack backbone = e.backbone;  // freshly reset
    std::vector<float> x(160, 0.0f);
    phone_encoder_step(e, x);
    ASSERT_TRUE(phone_encoder_step(e, x));
    // GELU(0) = 0 keeps every layer at zero: the norm gives its bias.
    std::vector<float> out(128), feature(128);
    ASSERT_TRUE(block_stack_step(backbone, e.projection_norm.bias, out));
    for (float& v : out) v = gelu(v);
    linear_forward(e.head, out, feature);
    EXPECT_EQ(e.output, feature);
}

}  // namespace
}  // namespace tulmo::vc

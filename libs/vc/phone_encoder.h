#pragma once

// The phone encoder: 16 kHz samples → one 128-value phone feature per 160
// samples, through six strided convolutions, a layer norm, the `pe.backbone`
// stack, a GELU and a linear head. Built on the AI voice thread; stepped on
// the thread that owns the model, without allocating.

#include <array>
#include <span>
#include <vector>

#include "base/error.h"
#include "vc/block_stack.h"
#include "vc/tensor_ops.h"

namespace tulmo::vc {

inline constexpr std::size_t kPhoneWidth = 128;
inline constexpr std::size_t kStepSamples = 160;

struct PhoneEncoder {
    std::array<StridedConv, 6> layers;
    std::array<std::vector<float>, 6> layer_out;
    std::vector<float> frame;
    LayerNorm projection_norm;
    BlockStack backbone;
    std::vector<float> backbone_out;
    Linear head;
    std::vector<float> output;
};

base::Result<PhoneEncoder> build_phone_encoder(const ModelWeights& w);
// True when a new phone feature is in `output`.
bool phone_encoder_step(PhoneEncoder& e, std::span<const float> samples);
void reset_phone_encoder(PhoneEncoder& e);
// One sample through the cascade; true when the last layer produced a frame.
bool feature_extractor_push(PhoneEncoder& e, float sample);

}  // namespace tulmo::vc

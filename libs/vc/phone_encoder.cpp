#include "vc/phone_encoder.h"

#include <algorithm>

#include <fmt/format.h>

namespace tulmo::vc {
namespace {

struct LayerShape {
    std::uint64_t in, out, kernel, stride;
};
constexpr LayerShape kLayers[6] = {{1, 16, 10, 5},  {16, 32, 3, 2},   {32, 64, 3, 2},
                                   {64, 128, 3, 2}, {128, 128, 3, 2}, {128, 128, 2, 2}};

// Zeros pushed after a reset, so that a frame completes with every 160th
// sample from the 200th on: each step's feature then ends at its 40th sample.
constexpr int kPrimingSamples = 40;

}  // namespace

base::Result<PhoneEncoder> build_phone_encoder(const ModelWeights& w) {
    PhoneEncoder e;
    for (int i = 0; i < 6; ++i) {
        const auto& l = kLayers[i];
        e.layers[i] = TULMO_TRY(load_strided_conv(w, fmt::format("pe.feature_extractor.conv{}", i),
                                                  l.in, l.out, l.kernel, l.stride));
        e.layer_out[i].assign(l.out, 0.0f);
    }
    e.projection_norm = TULMO_TRY(load_layer_norm(w, "pe.feature_projection.norm", kPhoneWidth));
    e.backbone = TULMO_TRY(build_block_stack(w, "pe.backbone", kPhoneBackbone));
    e.head = TULMO_TRY(load_linear(w, "pe.head", kPhoneWidth, kPhoneWidth, true));
    e.frame.assign(kPhoneWidth, 0.0f);
    e.backbone_out.assign(kPhoneWidth, 0.0f);
    e.output.assign(kPhoneWidth, 0.0f);
    reset_phone_encoder(e);
    return e;
}

bool feature_extractor_push(PhoneEncoder& e, float sample) {
    const float x[1] = {sample};
    if (!strided_conv_push(e.layers[0], x, e.layer_out[0])) return false;
    for (int i = 1; i < 6; ++i)
        if (!strided_conv_push(e.layers[i], e.layer_out[i - 1], e.layer_out[i])) return false;
    std::copy(e.layer_out[5].begin(), e.layer_out[5].end(), e.frame.begin());
    return true;
}

bool phone_encoder_step(PhoneEncoder& e, std::span<const float> samples) {
    bool produced = false;
    for (float s : samples) produced = feature_extractor_push(e, s) || produced;
    if (!produced) return false;
    layer_norm(e.projection_norm, e.frame);
    block_stack_step(e.backbone, e.frame, e.backbone_out);
    for (float& v : e.backbone_out) v = gelu(v);
    linear_forward(e.head, e.backbone_out, e.output);
    return true;
}

void reset_phone_encoder(PhoneEncoder& e) {
    for (auto& l : e.layers) {
        std::fill(l.history.begin(), l.history.end(), 0.0f);
        l.pushed = 0;
    }
    reset_block_stack(e.backbone);
    for (int i = 0; i < kPrimingSamples; ++i) feature_extractor_push(e, 0.0f);
}

}  // namespace tulmo::vc

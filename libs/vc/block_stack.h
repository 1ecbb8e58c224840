#pragma once

// The streaming sequence model of every network part: a causal input
// convolution, ConvNeXt-style blocks (optionally with self-attention over
// past frames or attention over a speaker's context) and optional norms,
// one frame per step.
//
// Built on the AI voice thread. `block_stack_step` and `reset_block_stack`
// run on the thread that owns the model and never allocate;
// `set_speaker_context` allocates when the key and value arrays grow.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vc/model_file.h"
#include "vc/tensor_ops.h"

namespace tulmo::vc {

enum class Attention { none, self_attention, speaker_attention };

struct BlockStackConfig {
    Attention attention = Attention::none;
    std::uint64_t cache_len = 0;  // self-attention: past frames kept per phase
    std::uint64_t in_channels = 0;
    std::uint64_t dim = 0;
    std::uint64_t hidden = 0;
    std::uint64_t blocks = 0;
    std::uint64_t embed_kernel = 0;
    std::uint64_t delay = 0;
    std::uint64_t dw_kernel = 0;
    bool norms = false;
};

// The six stacks of a model.
inline constexpr BlockStackConfig kPhoneBackbone{
    Attention::self_attention, 160, 128, 128, 384, 20, 9, 0, 17, true};
inline constexpr BlockStackConfig kPitchBackbone{
    Attention::none, 0, 192, 192, 384, 9, 3, 1, 33, true};
inline constexpr BlockStackConfig kVocoderPrenet{
    Attention::speaker_attention, 0, 256, 256, 512, 4, 7, 2, 33, true};
inline constexpr BlockStackConfig kIrGenerator{
    Attention::none, 0, 256, 256, 512, 2, 3, 0, 33, false};
inline constexpr BlockStackConfig kAperiodicityGenerator{
    Attention::none, 0, 256, 256, 512, 1, 3, 0, 33, false};
inline constexpr BlockStackConfig kPostFilterGenerator = kAperiodicityGenerator;

// Positions of a speaker context and the values per position it holds.
inline constexpr std::uint64_t kSpeakerPositions = 384;
inline constexpr std::uint64_t kSpeakerContextWidth = 128;
inline constexpr std::uint64_t kAttentionHeads = 4;
// The optional unit-scale tensors of a block, checked in this order.
inline constexpr std::string_view kBlockUnitScales[] = {
    "gamma",       "pre_scale",    "post_scale",  "post_scale_weight",
    "dwconv.gain", "pwconv1.gain", "pwconv2.gain"};

struct SelfAttention {
    LayerNorm attn_norm;
    Linear in_proj;  // dim → 3·dim: query, key, value
    Linear out_proj;
    // Per phase: cache_len × dim keys and values.
    std::vector<float> keys[4];
    std::vector<float> values[4];
    std::uint64_t write_pos[4] = {};
    std::uint64_t fill[4] = {};
};

struct SpeakerAttention {
    LayerNorm attn_norm;
    Linear q_projection;        // dim → A
    Linear kv_projection;       // C → 2A
    Linear out_projection;      // A → dim
    std::uint64_t width = 0;    // A
    std::uint64_t context = 0;  // C
    std::vector<float> keys;    // positions × A
    std::vector<float> values;
    std::uint64_t positions = 0;
};

struct ConvNextBlock {
    std::optional<SelfAttention> self_attention;
    std::optional<SpeakerAttention> speaker_attention;
    DepthwiseConv dwconv;
    std::optional<LayerNorm> norm;
    Linear pwconv1;
    Linear pwconv2;
};

struct BlockStack {
    BlockStackConfig config;
    CausalConv embed;
    std::optional<LayerNorm> embed_norm;
    std::optional<LayerNorm> final_norm;
    std::vector<ConvNextBlock> blocks;
    std::vector<float> x;
    std::vector<float> narrow;  // max(dim, 256)
    std::vector<float> wide_a;  // max(hidden, 3·dim)
    std::vector<float> wide_b;
    std::vector<float> scores;
    std::uint64_t calls = 0;
    std::uint64_t frames = 0;
};

base::Result<BlockStack> build_block_stack(const ModelWeights& w, std::string_view prefix,
                                           const BlockStackConfig& config);
bool block_stack_step(BlockStack& s, std::span<const float> input, std::span<float> output);
void set_speaker_context(BlockStack& s, std::span<const float> context, std::uint64_t positions);
void reset_block_stack(BlockStack& s);

}  // namespace tulmo::vc

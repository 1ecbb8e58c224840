/*
 * Loads the named weight tensors of a stack into its blocks and then pushes frames through them.
 * During a step `x` carries the running frame: each attention or convolution unit works in
 * `narrow` and the wide scratch vectors and adds its result back to `x`. The build sizes those
 * vectors for the largest unit, so the size limits checked while loading and the sizes chosen in
 * `build_block_stack` belong together. Between steps the convolution histories, the key and value
 * rings and the two counters keep the past, while speaker keys and values come in separately
 * through `set_speaker_context`.
 */
#include "vc/block_stack.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tulmo::vc {
namespace {

using base::fail;
using base::Result;

Result<SelfAttention> load_self_attention(const ModelWeights& w, const std::string& b,
                                          const BlockStackConfig& c) {
    SelfAttention a;
    a.attn_norm = TULMO_TRY(load_layer_norm(w, b + ".attn_norm", c.dim));
    // Query, key and value share one matrix, stacked by rows, and the step slices its output at 0,
    // dim and 2·dim. With dim 128 the 384 outputs hold keys from 128 and values from 256.
    a.in_proj.weight = TULMO_TRY(weight_shaped(w, b + ".mha.in_proj_weight", {3 * c.dim, c.dim}));
    a.in_proj.bias = TULMO_TRY(weight_shaped(w, b + ".mha.in_proj_bias", {3 * c.dim}));
    a.in_proj.in = c.dim;
    a.in_proj.out = 3 * c.dim;
    a.out_proj = TULMO_TRY(load_linear(w, b + ".mha.out_proj", c.dim, c.dim, true));
    // Full-size rings from the start let the step overwrite slots in place. With cache_len 160 and
    // dim 128 each array holds 20480 floats.
    for (int p = 0; p < 4; ++p) {
        a.keys[p].assign(c.cache_len * c.dim, 0.0f);
        a.values[p].assign(c.cache_len * c.dim, 0.0f);
    }
    return a;
}

Result<SpeakerAttention> load_speaker_attention(const ModelWeights& w, const std::string& b,
                                                const BlockStackConfig& c) {
    const std::string qname = b + ".mha.q_projection.weight";
    const std::string kvname = b + ".mha.kv_projection.weight";
    const Tensor* q = TULMO_TRY(weight_tensor(w, qname));
    const Tensor* kv = TULMO_TRY(weight_tensor(w, kvname));
    // A model file could otherwise make the step read past its scratch
    // vectors or past the speaker context.
    if (q->shape.empty())
        return fail("{}: şekil {}, en az 1 boyut gerekli", qname, shape_text(q->shape));
    if (kv->shape.size() < 2)
        return fail("{}: şekil {}, en az 2 boyut gerekli", kvname, shape_text(kv->shape));
    // Weights are stored outputs first, so A is the row count of the query matrix and C the column
    // count of the key/value matrix.
    const std::uint64_t width = q->shape[0];
    const std::uint64_t context = kv->shape[1];
    // Must stay equal to the size `build_block_stack` gives `wide_a` and `wide_b`, which take A
    // queries and A attention outputs. For hidden 512 and dim 256 the limit is 768.
    const std::uint64_t wide = std::max(c.hidden, 3 * c.dim);
    // Zero needs its own test because 0 % 4 is 0 and would pass as a multiple of the head count.
    if (width == 0 || width % kAttentionHeads != 0 || width > wide)
        return fail("{}: dikkat genişliği {} kullanılamaz (4'ün katı, en çok {})", qname, width,
                    wide);
    if (context == 0 || context > kSpeakerContextWidth)
        return fail("{}: konum başına {} değer istiyor, ses bağlamında {} var", kvname, context,
                    kSpeakerContextWidth);
    SpeakerAttention a;
    a.width = width;
    a.context = context;
    a.attn_norm = TULMO_TRY(load_layer_norm(w, b + ".attn_norm", c.dim));
    a.q_projection = TULMO_TRY(load_linear(w, b + ".mha.q_projection", c.dim, width, true));
    a.kv_projection = TULMO_TRY(load_linear(w, b + ".mha.kv_projection", context, 2 * width, true));
    a.out_projection = TULMO_TRY(load_linear(w, b + ".mha.out_projection", width, c.dim, true));
    return a;
}

Result<ConvNextBlock> load_block(const ModelWeights& w, const std::string& b,
                                 const BlockStackConfig& c) {
    // These tensors are checked and not kept: the step applies no such factor.
    for (auto name : kBlockUnitScales)
        TULMO_CHECK(check_unit_scale(w, b + "." + std::string(name)));
    ConvNextBlock blk;
    // The attention loaders read their own `attn_norm` whatever `norms` says; that flag governs
    // the block norm further down.
    if (c.attention == Attention::self_attention)
        blk.self_attention = TULMO_TRY(load_self_attention(w, b, c));
    if (c.attention == Attention::speaker_attention)
        blk.speaker_attention = TULMO_TRY(load_speaker_attention(w, b, c));
    blk.dwconv = TULMO_TRY(load_depthwise_conv(w, b + ".dwconv", c.dim, c.dw_kernel));
    if (c.norms) blk.norm = TULMO_TRY(load_layer_norm(w, b + ".norm", c.dim));
    blk.pwconv1 = TULMO_TRY(load_linear(w, b + ".pwconv1", c.dim, c.hidden, true));
    blk.pwconv2 = TULMO_TRY(load_linear(w, b + ".pwconv2", c.hidden, c.dim, true));
    return blk;
}

// o_h = Σ_j softmax_j(q_h·k_j,h / sqrt(w)) · v_j,h for the 4 heads, over
// `count` entries `stride` values apart.
void attend(const float* q, const float* keys, const float* values, std::uint64_t count,
            std::uint64_t stride, std::uint64_t width, std::span<float> scores, float* o) {
    // The heads lie side by side inside each entry: width 128 gives 32 values per head, and head 2
    // starts at offset 64.
    const std::uint64_t hw = width / kAttentionHeads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(hw));
    // Clearing before the early return makes an empty set of entries yield zeros, so the caller's
    // output projection then adds just its bias.
    std::fill(o, o + width, 0.0f);
    if (count == 0) return;
    for (std::uint64_t h = 0; h < kAttentionHeads; ++h) {
        const std::uint64_t off = h * hw;
        for (std::uint64_t j = 0; j < count; ++j)
            scores[j] = dot(q + off, keys + j * stride + off, hw) * scale;
        // Limited to the first `count` scores, since the rest of the scratch holds leftovers from
        // other calls. `count` must not exceed the size of `scores`.
        softmax(scores.first(count));
        float* oh = o + off;
        for (std::uint64_t j = 0; j < count; ++j) {
            const float p = scores[j];
            const float* v = values + j * stride + off;
            for (std::uint64_t i = 0; i < hw; ++i) oh[i] += p * v[i];
        }
    }
}

void self_attention_step(BlockStack& s, SelfAttention& a, std::uint64_t phase) {
    const std::uint64_t dim = s.config.dim;
    const std::uint64_t cap = s.config.cache_len;
    std::span<float> t(s.narrow.data(), dim);
    // The norm works in place, so it gets a copy; `x` must stay as it was for the residual
    // addition at the end.
    std::copy(s.x.begin(), s.x.end(), t.begin());
    layer_norm(a.attn_norm, t);
    std::span<float> qkv(s.wide_a.data(), 3 * dim);
    linear_forward(a.in_proj, t, qkv);
    const std::uint64_t pos = a.write_pos[phase];
    // The current frame is stored before attending, so it is among its own keys and `fill` is at
    // least 1 by then.
    std::copy_n(qkv.data() + dim, dim, a.keys[phase].data() + pos * dim);
    std::copy_n(qkv.data() + 2 * dim, dim, a.values[phase].data() + pos * dim);
    // With cap 3 the slots run 0, 1, 2, 0 while `fill` runs 1, 2, 3, 3. `cap` is the modulus, so
    // self-attention needs a non-zero cache_len.
    a.write_pos[phase] = (pos + 1) % cap;
    a.fill[phase] = std::min(a.fill[phase] + 1, cap);
    float* o = s.wide_b.data();
    // The ring is read in slot order, not by age; the weighted sum does not depend on the order of
    // its entries. The result goes to `wide_b` because the queries are still being read from
    // `wide_a`.
    attend(qkv.data(), a.keys[phase].data(), a.values[phase].data(), a.fill[phase], dim, dim,
           s.scores, o);
    linear_forward(a.out_proj, std::span<const float>(o, dim), t);
    for (std::uint64_t i = 0; i < dim; ++i) s.x[i] += t[i];
}

// Works like the self-attention step, except that keys and values stay fixed between calls of
// `set_speaker_context` and the width A may differ from dim, so `out_projection` maps back.
void speaker_attention_step(BlockStack& s, SpeakerAttention& a) {
    const std::uint64_t dim = s.config.dim;
    std::span<float> t(s.narrow.data(), dim);
    std::copy(s.x.begin(), s.x.end(), t.begin());
    layer_norm(a.attn_norm, t);
    std::span<float> q(s.wide_a.data(), a.width);
    linear_forward(a.q_projection, t, q);
    float* o = s.wide_b.data();
    attend(q.data(), a.keys.data(), a.values.data(), a.positions, a.width, a.width, s.scores, o);
    linear_forward(a.out_projection, std::span<const float>(o, a.width), t);
    for (std::uint64_t i = 0; i < dim; ++i) s.x[i] += t[i];
}

}  // namespace

Result<BlockStack> build_block_stack(const ModelWeights& w, std::string_view prefix,
                                     const BlockStackConfig& config) {
    BlockStack s;
    s.config = config;
    const std::string p(prefix);
    s.blocks.reserve(config.blocks);
    for (std::uint64_t i = 0; i < config.blocks; ++i)
        s.blocks.push_back(TULMO_TRY(load_block(w, fmt::format("{}.convnext.{}", p, i), config)));
    TULMO_CHECK(check_unit_scale(w, p + ".embed.gain"));
    s.embed = TULMO_TRY(load_conv_weight(w, p + ".embed", config.in_channels, config.dim,
                                         config.embed_kernel, true));
    if (config.norms) {
        s.embed_norm = TULMO_TRY(load_layer_norm(w, p + ".norm", config.dim));
        s.final_norm = TULMO_TRY(load_layer_norm(w, p + ".final_layer_norm", config.dim));
    }
    s.x.assign(config.dim, 0.0f);
    s.narrow.assign(std::max<std::uint64_t>(config.dim, 256), 0.0f);
    // Holds 3·dim query/key/value outputs, A speaker queries or `hidden` activations, one after
    // another within a block.
    s.wide_a.assign(std::max(config.hidden, 3 * config.dim), 0.0f);
    s.wide_b.assign(s.wide_a.size(), 0.0f);
    // One score per entry a head can attend to. For speaker attention this length also caps the
    // positions that `set_speaker_context` accepts.
    const std::uint64_t score_len =
        config.attention == Attention::speaker_attention ? kSpeakerPositions
        : config.attention == Attention::self_attention  ? config.cache_len
                                                         : 1;
    s.scores.assign(score_len, 0.0f);
    return s;
}

bool block_stack_step(BlockStack& s, std::span<const float> input, std::span<float> output) {
    const std::uint64_t dim = s.config.dim;
    causal_conv_step(s.embed, input, s.x);
    ++s.calls;
    // The embedding has already taken in the input here, so waiting calls still build up history.
    // With delay 2, calls 1 and 2 return false and leave `output` untouched; call 3 gives the
    // first frame.
    if (s.calls <= s.config.delay) return false;
    if (s.embed_norm) layer_norm(*s.embed_norm, s.x);
    // Counts produced frames, not calls, so the first output has phase 0 whatever the delay.
    // Frames 0, 4, 8 share one ring.
    const std::uint64_t phase = s.frames % 4;
    ++s.frames;
    for (auto& blk : s.blocks) {
        if (blk.self_attention) self_attention_step(s, *blk.self_attention, phase);
        if (blk.speaker_attention) speaker_attention_step(s, *blk.speaker_attention);
        std::span<float> t(s.narrow.data(), dim);
        depthwise_conv_step(blk.dwconv, s.x, t);
        if (blk.norm) layer_norm(*blk.norm, t);
        // Reuses the attention scratch, which is free once the attention result has been added to
        // `x`.
        std::span<float> u(s.wide_a.data(), s.config.hidden);
        linear_forward(blk.pwconv1, t, u);
        for (float& v : u) v = gelu(v);
        linear_forward(blk.pwconv2, u, t);
        for (std::uint64_t i = 0; i < dim; ++i) s.x[i] += t[i];
    }
    std::copy(s.x.begin(), s.x.end(), output.begin());
    // Normalises the copy in `output`, which must have room for dim values; anything beyond them
    // is left alone.
    if (s.final_norm) layer_norm(*s.final_norm, output.first(dim));
    return true;
}

// Projects the context to keys and values once, so that steps merely read them. A new call
// replaces the old context, and zero usable positions bring back the state without one.
void set_speaker_context(BlockStack& s, std::span<const float> context, std::uint64_t positions) {
    for (auto& blk : s.blocks) {
        if (!blk.speaker_attention) continue;
        SpeakerAttention& a = *blk.speaker_attention;
        // Never more positions than the score scratch or the context holds.
        const std::uint64_t n = std::min<std::uint64_t>(
            {positions, s.scores.size(), a.context ? context.size() / a.context : 0});
        a.keys.assign(n * a.width, 0.0f);
        a.values.assign(n * a.width, 0.0f);
        std::vector<float> kv(2 * a.width);
        for (std::uint64_t p = 0; p < n; ++p) {
            linear_forward(a.kv_projection, context.subspan(p * a.context, a.context), kv);
            // The first A outputs are the key and the next A the value, laid out at the stride A
            // that `attend` is given.
            std::copy_n(kv.data(), a.width, a.keys.data() + p * a.width);
            std::copy_n(kv.data() + a.width, a.width, a.values.data() + p * a.width);
        }
        a.positions = n;
    }
}

void reset_block_stack(BlockStack& s) {
    std::fill(s.embed.history.begin(), s.embed.history.end(), 0.0f);
    for (auto& blk : s.blocks) {
        std::fill(blk.dwconv.history.begin(), blk.dwconv.history.end(), 0.0f);
        // Emptying the counters is enough: `attend` reads no slot beyond `fill`, so old keys and
        // values stay hidden until overwritten. The convolution histories have no such count and
        // need zeros. Speaker keys and values are kept.
        if (blk.self_attention)
            for (int p = 0; p < 4; ++p) {
                blk.self_attention->write_pos[p] = 0;
                blk.self_attention->fill[p] = 0;
            }
    }
    // Both counters restart together with the rings, so the delay applies again and the next frame
    // goes to slot 0 of phase 0.
    s.calls = 0;
    s.frames = 0;
}

}  // namespace tulmo::vc

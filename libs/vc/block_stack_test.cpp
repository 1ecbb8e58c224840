/*
 * Compares the streaming stack with a slow reference that computes the same frames from the raw
 * tensors. The reference keeps its past in plain queues ordered by age, so it shares neither the
 * ring indexing nor the scratch vectors of the code under test. Both get the same random input,
 * and the tests compare the ready flag as well as the values. Small configurations make rings wrap
 * within a few steps, while the larger ones check ring counters, building and the delay.
 */
#include "vc/block_stack.h"

#include <cmath>
#include <deque>
#include <random>

#include <gtest/gtest.h>

#include "vc/testing/model_gen.h"

namespace tulmo::vc {
namespace {

using Vec = std::vector<double>;

// A direct transcription of the step in double precision, reading the
// weights in file order.
class ReferenceStack {
  public:
    // Keeps a pointer to the weights, so `w` must outlive the object. `context` must hold at least
    // 128 values for each position.
    ReferenceStack(const ModelWeights& w, std::string prefix, BlockStackConfig c, Vec context = {},
                   std::uint64_t positions = 0)
        : m_w(&w), m_p(std::move(prefix)), m_c(c) {
        // Both convolution histories begin at full kernel length with zero frames, matching a
        // stack that has just been reset. The attention rings begin empty instead, because a zero
        // key would still take a share of the softmax.
        m_embed_hist.assign(c.embed_kernel, Vec(c.in_channels, 0.0));
        m_dw_hist.assign(c.blocks, std::deque<Vec>(c.dw_kernel, Vec(c.dim, 0.0)));
        m_rings.assign(c.blocks, std::vector<std::deque<std::pair<Vec, Vec>>>(4));
        if (c.attention == Attention::speaker_attention)
            for (std::uint64_t b = 0; b < c.blocks; ++b) {
                const std::string n = blk(b) + ".mha.kv_projection";
                std::vector<std::pair<Vec, Vec>> kv;
                for (std::uint64_t p = 0; p < positions; ++p) {
                    Vec ctx(context.begin() + p * 128, context.begin() + (p + 1) * 128);
                    Vec r = lin(n, ctx);
                    const std::size_t a = r.size() / 2;
                    // The first half of the projection is the key, the second the value.
                    kv.emplace_back(Vec(r.begin(), r.begin() + a), Vec(r.begin() + a, r.end()));
                }
                // Pushed even when there are no positions, so `step` can index this list by block.
                m_speaker.push_back(kv);
            }
    }

    // Returns nothing while the delay lasts, but only after the input has entered the embedding
    // history, as the real step does.
    std::optional<Vec> step(const std::vector<float>& input) {
        // The oldest frame leaves at the front and the new one joins at the back, so the last
        // kernel tap meets the newest frame.
        m_embed_hist.erase(m_embed_hist.begin());
        m_embed_hist.emplace_back(input.begin(), input.end());
        Vec x = conv(m_p + ".embed", m_embed_hist);
        if (++m_calls <= m_c.delay) return std::nullopt;
        if (m_c.norms) x = ln(m_p + ".norm", x);
        // Advances only on produced frames; counting calls instead would shift the phases by the
        // delay.
        const std::uint64_t phase = m_frames++ % 4;
        for (std::uint64_t b = 0; b < m_c.blocks; ++b) {
            const std::string n = blk(b);
            if (m_c.attention == Attention::self_attention) {
                Vec t = ln(n + ".attn_norm", x);
                Vec qkv = affine(n + ".mha.in_proj_weight", n + ".mha.in_proj_bias", t);
                const std::size_t d = m_c.dim;
                auto& ring = m_rings[b][phase];
                ring.emplace_back(Vec(qkv.begin() + d, qkv.begin() + 2 * d),
                                  Vec(qkv.begin() + 2 * d, qkv.end()));
                // Trimmed after the push, so the current frame is included and the oldest goes.
                // With cache_len 3, the fourth frame of a phase pushes out its first.
                if (ring.size() > m_c.cache_len) ring.pop_front();
                std::vector<std::pair<Vec, Vec>> kv(ring.begin(), ring.end());
                Vec o = attend(Vec(qkv.begin(), qkv.begin() + d), kv);
                add(x, lin(n + ".mha.out_proj", o));
            } else if (m_c.attention == Attention::speaker_attention) {
                Vec t = ln(n + ".attn_norm", x);
                Vec q = lin(n + ".mha.q_projection", t);
                // No positions means a zero attention output, so the projection contributes its
                // bias alone.
                Vec o = m_speaker[b].empty() ? Vec(q.size(), 0.0) : attend(q, m_speaker[b]);
                add(x, lin(n + ".mha.out_projection", o));
            }
            auto& h = m_dw_hist[b];
            h.pop_front();
            // Stores the frame after attention has been added, which is the input the depthwise
            // convolution sees.
            h.push_back(x);
            const auto& dw = t(n + ".dwconv.weight");
            const auto& db = t(n + ".dwconv.bias");
            Vec y(m_c.dim);
            for (std::size_t c = 0; c < m_c.dim; ++c) {
                double acc = db[c];
                // Each channel has its own run of kernel taps, oldest first. With kernel 4,
                // channel 2 uses weights 8 to 11.
                for (std::size_t k = 0; k < m_c.dw_kernel; ++k)
                    acc += dw[c * m_c.dw_kernel + k] * h[k][c];
                y[c] = acc;
            }
            if (m_c.norms) y = ln(n + ".norm", y);
            Vec u = lin(n + ".pwconv1", y);
            // The tanh form of GELU, written out here instead of calling the function under test.
            // An input of 1 gives about 0.841.
            for (auto& v : u)
                v = 0.5 * v * (1 + std::tanh(0.7978845608 * (v + 0.044715 * v * v * v)));
            add(x, lin(n + ".pwconv2", u));
        }
        return m_c.norms ? ln(m_p + ".final_layer_norm", x) : x;
    }

  private:
    std::string blk(std::uint64_t b) const { return m_p + ".convnext." + std::to_string(b); }
    const std::vector<float>& t(const std::string& n) const { return m_w->tensors.at(n).data; }
    static void add(Vec& x, const Vec& y) {
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += y[i];
    }
    // Takes the number of outputs from the bias length and reads the weights row by row, one row
    // per output.
    Vec affine(const std::string& wn, const std::string& bn, const Vec& x) const {
        const auto& w = t(wn);
        const auto& b = t(bn);
        Vec y(b.size());
        for (std::size_t r = 0; r < y.size(); ++r) {
            double acc = b[r];
            for (std::size_t i = 0; i < x.size(); ++i) acc += w[r * x.size() + i] * x[i];
            y[r] = acc;
        }
        return y;
    }
    Vec lin(const std::string& p, const Vec& x) const {
        return affine(p + ".weight", p + ".bias", x);
    }
    // Takes `v` by value, so the caller's frame survives for the residual addition. The variance
    // divides by n, and the small term under the root keeps a constant frame from dividing by
    // zero. Before weight and bias, {1, 3} becomes about {-1, 1}.
    Vec ln(const std::string& p, Vec v) const {
        double m = 0, var = 0;
        for (double x : v) m += x;
        m /= v.size();
        for (double x : v) var += (x - m) * (x - m);
        var /= v.size();
        const auto& w = t(p + ".weight");
        const auto& b = t(p + ".bias");
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = (v[i] - m) / std::sqrt(var + 1e-5) * w[i] + b[i];
        return v;
    }
    // Weights are ordered by output, input and tap. With 8 inputs and kernel 3, output 1, input 2,
    // tap 0 is at (8 + 2) · 3 = 30.
    Vec conv(const std::string& p, const std::vector<Vec>& hist) const {
        const auto& w = t(p + ".weight");
        const auto& b = t(p + ".bias");
        const std::size_t k = hist.size(), in = hist[0].size();
        Vec y(b.size());
        for (std::size_t o = 0; o < y.size(); ++o) {
            double acc = b[o];
            for (std::size_t i = 0; i < in; ++i)
                for (std::size_t tap = 0; tap < k; ++tap)
                    acc += w[(o * in + i) * k + tap] * hist[tap][i];
            y[o] = acc;
        }
        return y;
    }
    static Vec attend(const Vec& q, const std::vector<std::pair<Vec, Vec>>& kv) {
        const std::size_t width = q.size(), hw = width / 4;
        Vec o(width, 0.0);
        for (std::size_t h = 0; h < 4; ++h) {
            Vec s(kv.size());
            // Subtracting the largest score keeps each exponential at or below 1, so none
            // overflows, and the largest one contributes exactly 1 to the sum.
            double mx = -1e300, sum = 0;
            for (std::size_t j = 0; j < kv.size(); ++j) {
                double d = 0;
                for (std::size_t i = 0; i < hw; ++i) d += q[h * hw + i] * kv[j].first[h * hw + i];
                s[j] = d / std::sqrt(double(hw));
                mx = std::max(mx, s[j]);
            }
            for (auto& v : s) sum += (v = std::exp(v - mx));
            for (std::size_t j = 0; j < kv.size(); ++j)
                for (std::size_t i = 0; i < hw; ++i)
                    o[h * hw + i] += s[j] / sum * kv[j].second[h * hw + i];
        }
        return o;
    }

    // A pointer rather than a reference keeps the class assignable, which the reset test relies on
    // to start over.
    const ModelWeights* m_w;
    std::string m_p;
    BlockStackConfig m_c;
    std::vector<Vec> m_embed_hist;
    std::vector<std::deque<Vec>> m_dw_hist;
    // Indexed by block, then phase; each queue holds key and value pairs from oldest to newest.
    std::vector<std::vector<std::deque<std::pair<Vec, Vec>>>> m_rings;
    std::vector<std::vector<std::pair<Vec, Vec>>> m_speaker;
    std::uint64_t m_calls = 0, m_frames = 0;
};

// The generator is passed by reference so that successive calls give different frames, while the
// fixed seeds in the tests repeat the same sequence on each run.
std::vector<float> noise(std::size_t n, std::mt19937& g) {
    std::normal_distribution<float> d;
    std::vector<float> v(n);
    for (auto& x : v) x = d(g);
    return v;
}

// The tolerance grows with the largest expected value but does not shrink below 1e-5: a peak of 20
// allows 2e-4, a peak of 0.3 still 1e-5. A failed assertion leaves this helper, not the calling
// test.
void expect_close(const std::vector<float>& got, const Vec& want, int step) {
    double scale = 0;
    for (double v : want) scale = std::max(scale, std::fabs(v));
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 1e-5 * std::max(scale, 1.0)) << "step " << step << " i " << i;
}

TEST(BlockStack, TinySelfAttentionEqualsDirectReference) {
    // Ring length 3 is short enough to wrap: the 18 calls up to the reset give 17 frames, five for
    // phase 0 and four for each other phase. Hidden 12 is below 3·dim = 24, so the attention
    // projection decides the scratch size.
    const BlockStackConfig c{Attention::self_attention, 3, 6, 8, 12, 2, 3, 1, 4, true};
    const auto w = testing::block_stack_weights("s", c, 11);
    auto s = build_block_stack(w, "s", c);
    ASSERT_TRUE(s) << s.error().text();
    ReferenceStack ref(w, "s", c);
    std::mt19937 g(5);
    std::vector<float> out(c.dim);
    for (int step = 0; step < 30; ++step) {
        const auto in = noise(c.in_channels, g);
        const auto want = ref.step(in);
        ASSERT_EQ(block_stack_step(*s, in, out), want.has_value()) << step;
        if (want) expect_close(out, *want, step);
        // The 12 calls after the reset give 11 frames, so phase 3 ends with two of its three slots
        // filled. Old entries still counted after the reset would show up as a mismatch.
        if (step == 17) {  // a reset returns to the start
            reset_block_stack(*s);
            ref = ReferenceStack(w, "s", c);
        }
    }
}

TEST(BlockStack, TinySpeakerAttentionEqualsDirectReference) {
    const BlockStackConfig c{Attention::speaker_attention, 0, 8, 8, 16, 2, 2, 2, 3, true};
    const auto w = testing::block_stack_weights("p", c, 12, 8);
    auto s = build_block_stack(w, "p", c);
    ASSERT_TRUE(s) << s.error().text();
    std::mt19937 g(6);
    const auto ctx = noise(5 * 128, g);
    std::vector<float> out(c.dim), out_without(c.dim);
    // Copied before the context is set, so this stack keeps zero positions.
    auto plain = *s;  // no context: attention adds only the projection's bias
    ReferenceStack no_ctx(w, "p", c);
    set_speaker_context(*s, ctx, 5);
    ReferenceStack ref(w, "p", c, Vec(ctx.begin(), ctx.end()), 5);
    for (int step = 0; step < 12; ++step) {
        const auto in = noise(c.in_channels, g);
        const auto want = ref.step(in);
        const auto want_plain = no_ctx.step(in);
        ASSERT_EQ(block_stack_step(*s, in, out), want.has_value());
        ASSERT_EQ(block_stack_step(plain, in, out_without), want_plain.has_value());
        // Delay 2 leaves ten of the twelve steps with values to compare, both with and without
        // context.
        if (step < 2) {
            EXPECT_FALSE(want) << step;  // delay 2
        } else {
            expect_close(out, *want, step);
            expect_close(out_without, *want_plain, step);
        }
    }
    // The context survives a reset.
    reset_block_stack(*s);
    EXPECT_EQ(s->blocks[0].speaker_attention->positions, 5u);
}

TEST(BlockStack, DelaysPhasesAndContextOnPlainStacks) {
    const BlockStackConfig c{Attention::self_attention, 160, 4, 4, 8, 1, 2, 1, 3, true};
    const auto w = testing::block_stack_weights("b", c, 13);
    auto s = build_block_stack(w, "b", c).value();
    std::vector<float> in(4, 0.5f), out(4);
    EXPECT_FALSE(block_stack_step(s, in, out));
    // The not-ready step still moved the embed history.
    EXPECT_EQ(s.embed.history[4], 0.5f);
    EXPECT_TRUE(block_stack_step(s, in, out));
    // Together with the frame just produced this makes 641, enough to fill all four rings of 160.
    for (int i = 0; i < 640; ++i) block_stack_step(s, in, out);
    const auto& a = *s.blocks[0].self_attention;
    for (int p = 0; p < 4; ++p) EXPECT_EQ(a.fill[p], 160u);
    // Phase p holds frames p, p + 4, … only: after 641 frames phase 0 got 161
    // (one overwritten), the others 160.
    EXPECT_EQ(a.write_pos[0], 1u);
    // Exactly 160 writes bring the position back to 0, so a full ring has the same position as an
    // empty one; `fill` tells them apart.
    EXPECT_EQ(a.write_pos[1], 0u);

    // A full copy taken beforehand shows whether the call below touched the rings or the counters.
    auto before = s;
    std::vector<float> ctx(384 * 128, 1.0f);
    set_speaker_context(s, ctx, 384);  // no speaker attention: nothing changes
    EXPECT_EQ(s.blocks[0].self_attention->keys[0], before.blocks[0].self_attention->keys[0]);
    EXPECT_EQ(s.calls, before.calls);

    // Norms off: no norm tensors needed.
    const BlockStackConfig bare{Attention::none, 0, 4, 4, 8, 1, 2, 0, 3, false};
    // Generated from the configuration without norms, so the build has to succeed without asking
    // for them.
    auto wb = testing::block_stack_weights("n", bare, 14);
    EXPECT_TRUE(build_block_stack(wb, "n", bare));
}

TEST(BlockStack, FullConfigurationsBuildFromGeneratedWeights) {
    for (const auto& [prefix, c] :
         {std::pair{"pi.backbone", kPitchBackbone}, {"g.vocoder.prenet", kVocoderPrenet}}) {
        const auto w = testing::block_stack_weights(prefix, c, 15);
        auto s = build_block_stack(w, prefix, c);
        ASSERT_TRUE(s) << s.error().text();
        std::vector<float> in(c.in_channels, 0.1f), out(c.dim);
        // Runs exactly `delay` waiting calls, one for the pitch stack and two for the prenet, and
        // the next call must be ready. Values are not compared, and the prenet runs here without a
        // speaker context.
        for (std::uint64_t k = 0; k < c.delay; ++k) EXPECT_FALSE(block_stack_step(*s, in, out));
        EXPECT_TRUE(block_stack_step(*s, in, out));
    }
}

}  // namespace
}  // namespace tulmo::vc

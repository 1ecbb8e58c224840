#include "vc/tensor_ops.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "vc/testing/model_gen.h"

namespace tulmo::vc {
namespace {

std::vector<float> randoms(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::normal_distribution<float> d(0.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(g);
    return v;
}

ModelWeights one(const std::string& name, Shape shape, std::vector<float> data) {
    ModelWeights w;
    w.tensors[name] = Tensor{std::move(shape), std::move(data)};
    return w;
}

TEST(TensorOps, WeightLookupAndShapeErrors) {
    ModelWeights w = one("a.weight", {448, 256, 1}, std::vector<float>(448 * 256));
    EXPECT_EQ(weight_tensor(w, "b").error().text(), "modelde yok: b");
    EXPECT_EQ(weight_shaped(w, "a.weight", {448, 256}).error().text(),
              "a.weight: şekil [448, 256, 1], beklenen [448, 256]");
    w = one("l.weight", {128, 255}, std::vector<float>(128 * 255));
    EXPECT_EQ(load_linear(w, "l", 128, 256, false).error().text(), "l: [128, 255] ≠ 256×128");
    for (Shape s : {Shape{256, 128}, Shape{32768}}) {
        w = one("l.weight", s, std::vector<float>(32768));
        EXPECT_TRUE(load_linear(w, "l", 128, 256, false)) << shape_text(s);
        EXPECT_EQ(load_linear(w, "l", 128, 256, true).error().text(), "modelde yok: l.bias");
    }
    w = one("u", {3}, {1.0f, 1.0005f, 0.9995f});
    EXPECT_TRUE(check_unit_scale(w, "u"));
    EXPECT_TRUE(check_unit_scale(w, "missing"));
    w.tensors["u"].data[1] = 1.001f;
    EXPECT_EQ(check_unit_scale(w, "u").error().text(),
              "u 1 değil: model birleştirilmeden dışa aktarılmış");
}

TEST(TensorOps, StridedConvProducesOnItsSchedule) {
    for (auto [kernel, stride] : {std::pair<std::uint64_t, std::uint64_t>{10, 5}, {2, 2}}) {
        ModelWeights w = one("c.weight", {1, 1, kernel}, std::vector<float>(kernel, 1.0f));
        auto c = load_strided_conv(w, "c", 1, 1, kernel, stride);
        ASSERT_TRUE(c);
        std::vector<std::uint64_t> produced;
        float x = 1.0f, y = 0.0f;
        for (std::uint64_t i = 1; i <= 30; ++i)
            if (strided_conv_push(*c, {&x, 1}, {&y, 1})) produced.push_back(i);
        std::vector<std::uint64_t> want;
        for (std::uint64_t i = kernel; i <= 30; i += stride) want.push_back(i);
        EXPECT_EQ(produced, want) << kernel;
        EXPECT_FLOAT_EQ(y, gelu(static_cast<float>(kernel)));
    }
}

TEST(TensorOps, LayersEqualDirectFormulasInFileOrder) {
    const std::uint64_t in = 3, out = 4, k = 5;
    const auto wconv = randoms(out * in * k, 1);
    const auto bias = randoms(out, 2);
    ModelWeights w;
    w.tensors["c.weight"] = {{out, in, k}, wconv};
    w.tensors["c.bias"] = {{out}, bias};
    w.tensors["d.weight"] = {{in, 1, k}, randoms(in * k, 3)};
    w.tensors["d.bias"] = {{in}, randoms(in, 4)};
    w.tensors["n.weight"] = {{in}, randoms(in, 5)};
    w.tensors["n.bias"] = {{in}, randoms(in, 6)};
    auto causal = load_conv_weight(w, "c", in, out, k, true).value();
    auto strided = load_strided_conv(w, "c", in, out, k, 1).value();
    auto depth = load_depthwise_conv(w, "d", in, k).value();
    const auto& dw = w.tensors["d.weight"].data;
    const auto& db = w.tensors["d.bias"].data;
    std::vector<std::vector<float>> frames;
    for (int step = 0; step < 12; ++step) {
        frames.push_back(randoms(in, 100 + step));
        const auto& x = frames.back();
        std::vector<float> yc(out), ys(out), yd(in);
        causal_conv_step(causal, x, yc);
        const bool s_ready = strided_conv_push(strided, x, ys);
        depthwise_conv_step(depth, x, yd);
        // Frame of tap t: the t-th of the last k frames (zeros before the start).
        auto frame_at = [&](std::uint64_t t, std::uint64_t i) -> double {
            const long idx = static_cast<long>(frames.size()) - static_cast<long>(k) + long(t);
            return idx < 0 ? 0.0 : frames[idx][i];
        };
        for (std::uint64_t o = 0; o < out; ++o) {
            double acc = 0.0;
            for (std::uint64_t i = 0; i < in; ++i)
                for (std::uint64_t t = 0; t < k; ++t)
                    acc += wconv[(o * in + i) * k + t] * frame_at(t, i);
            EXPECT_NEAR(yc[o], acc + bias[o], 1e-5);
            if (s_ready) {
                EXPECT_NEAR(ys[o], gelu(static_cast<float>(acc)), 1e-5);
            }
        }
        for (std::uint64_t c = 0; c < in; ++c) {
            double acc = db[c];
            for (std::uint64_t t = 0; t < k; ++t) acc += dw[c * k + t] * frame_at(t, c);
            EXPECT_NEAR(yd[c], acc, 1e-5);
        }
    }
    auto ln = load_layer_norm(w, "n", in).value();
    std::vector<float> v = {1.0f, 2.0f, 4.0f};
    const double m = 7.0 / 3.0;
    const double var = ((1 - m) * (1 - m) + (2 - m) * (2 - m) + (4 - m) * (4 - m)) / 3.0;
    std::vector<float> want(3);
    for (int i = 0; i < 3; ++i)
        want[i] =
            static_cast<float>((v[i] - m) / std::sqrt(var + 1e-5) * ln.weight[i] + ln.bias[i]);
    layer_norm(ln, v);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], want[i], 1e-5);
    std::vector<float> c(3, 0.7f);
    layer_norm(ln, c);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], ln.bias[i], 1e-6);
}

TEST(TensorOps, ElementwiseFunctions) {
    EXPECT_EQ(gelu(0.0f), 0.0f);
    EXPECT_NEAR(gelu(1.0f), 0.841192f, 1e-5);
    EXPECT_NEAR(silu(1.0f), 0.7310586f, 1e-6);
    std::vector<float> t = {1.0f, 2.0f, 3.0f};
    softmax(t);
    EXPECT_NEAR(t[0] + t[1] + t[2], 1.0f, 1e-6);
    EXPECT_NEAR(t[2] / t[1], std::exp(1.0f), 1e-5);
}

TEST(TensorOps, DotKernelsAgree) {
    EXPECT_EQ(dot_128(nullptr, nullptr, 0), 0.0f);
    EXPECT_EQ(dot_avx2_fma(nullptr, nullptr, 0), 0.0f);
    EXPECT_EQ(dot(std::span<const float>(), std::span<const float>()), 0.0f);
    for (std::size_t n : {1, 7, 8, 9, 31, 32, 33, 37, 100, 384}) {
        const auto a = randoms(n, unsigned(n));
        const auto b = randoms(n, unsigned(n) + 1000);
        double ref = 0.0, mag = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            ref += double(a[i]) * b[i];
            mag += std::fabs(double(a[i]) * b[i]);
        }
        const double tol = 1e-6 * mag + 1e-7;
        EXPECT_NEAR(dot_128(a.data(), b.data(), n), ref, tol) << n;
        if (dot_avx2_available()) {
            EXPECT_NEAR(dot_avx2_fma(a.data(), b.data(), n), ref, tol) << n;
        }
        EXPECT_NEAR(dot(a, b), ref, tol) << n;
    }
#ifdef TULMO_TEST_HOOKS
    force_dot_128_for_tests(true);
    EXPECT_FALSE(dot_uses_avx2());
    force_dot_128_for_tests(false);
    EXPECT_EQ(dot_uses_avx2(), dot_avx2_available());
#endif
}

}  // namespace
}  // namespace tulmo::vc

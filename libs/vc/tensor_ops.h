#pragma once

// The streaming operations the voice-conversion network is built from:
// weight lookup with shape checks, linear layers, layer norms, three causal
// convolutions, element-wise functions and the dot-product kernel.
//
// Loading runs on the AI voice thread. The step functions run on the thread
// that owns the model (the microphone thread); they neither allocate nor fail:
// every vector is sized when the layer is loaded.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vc/model_file.h"

namespace tulmo::vc {

using Shape = std::vector<std::uint64_t>;

// Weight access. The error texts are returned unchanged by the assembly.
base::Result<const Tensor*> weight_tensor(const ModelWeights& w, std::string_view name);
base::Result<std::vector<float>> weight_shaped(const ModelWeights& w, std::string_view name,
                                               const Shape& shape);
// Fails with "{} 1 değil: model birleştirilmeden dışa aktarılmış" when the
// tensor exists and any value is 0.001 or more away from 1.
base::Status check_unit_scale(const ModelWeights& w, std::string_view name);

struct Linear {
    std::vector<float> weight;  // out × in, row r = output r
    std::vector<float> bias;    // out values, or empty
    std::uint64_t in = 0;
    std::uint64_t out = 0;
};

base::Result<Linear> load_linear(const ModelWeights& w, std::string_view prefix, std::uint64_t in,
                                 std::uint64_t out, bool with_bias);
// y[r] = dot(row r, x) + bias[r] for r < len(y); each row read for len(x) values.
void linear_forward(const Linear& l, std::span<const float> x, std::span<float> y);

struct LayerNorm {
    std::vector<float> weight;
    std::vector<float> bias;
};

base::Result<LayerNorm> load_layer_norm(const ModelWeights& w, std::string_view prefix,
                                        std::uint64_t dim);
void layer_norm(const LayerNorm& n, std::span<float> v);

struct CausalConv {
    std::vector<float> weight;   // [out][kernel][in]
    std::vector<float> bias;     // out values, or empty
    std::vector<float> history;  // kernel × in, oldest frame first
    std::uint64_t in = 0, out = 0, kernel = 0;
};

base::Result<CausalConv> load_conv_weight(const ModelWeights& w, std::string_view prefix,
                                          std::uint64_t in, std::uint64_t out, std::uint64_t kernel,
                                          bool with_bias);
void causal_conv_step(CausalConv& c, std::span<const float> x, std::span<float> y);

struct DepthwiseConv {
    std::vector<float> weight;  // [kernel][channels]
    std::vector<float> bias;
    std::vector<float> history;  // kernel × channels, oldest first
    std::uint64_t channels = 0, kernel = 0;
};

base::Result<DepthwiseConv> load_depthwise_conv(const ModelWeights& w, std::string_view prefix,
                                                std::uint64_t channels, std::uint64_t kernel);
void depthwise_conv_step(DepthwiseConv& c, std::span<const float> x, std::span<float> y);

struct StridedConv {
    std::vector<float> weight;   // [out][kernel][in]
    std::vector<float> history;  // kernel × in, oldest first
    std::uint64_t in = 0, out = 0, kernel = 0, stride = 0;
    std::uint64_t pushed = 0;
};

base::Result<StridedConv> load_strided_conv(const ModelWeights& w, std::string_view prefix,
                                            std::uint64_t in, std::uint64_t out,
                                            std::uint64_t kernel, std::uint64_t stride);
// Pushes one frame; true when y (GELU of the outputs) was written.
bool strided_conv_push(StridedConv& c, std::span<const float> x, std::span<float> y);

// Drops the oldest frame of a history and appends `frame`.
void push_history(std::vector<float>& history, std::span<const float> frame);

float gelu(float x);
float silu(float x);
// In place; NaN scores are ignored when taking the maximum.
void softmax(std::span<float> s);

// Σ a[i]·b[i] over the shorter length, on the kernel chosen for this process.
float dot(std::span<const float> a, std::span<const float> b);
float dot(const float* a, const float* b, std::size_t n);

// The two kernels themselves (the dispatch picks one).
float dot_128(const float* a, const float* b, std::size_t n);
float dot_avx2_fma(const float* a, const float* b, std::size_t n);
// Whether this processor and its operating system run the AVX2+FMA kernel.
bool dot_avx2_available();
// Whether the dispatch currently uses the AVX2+FMA kernel.
bool dot_uses_avx2();

#ifdef TULMO_TEST_HOOKS
// Test builds only: force the 128-bit kernel (true) or go back to detection.
void force_dot_128_for_tests(bool force);
#endif

}  // namespace tulmo::vc

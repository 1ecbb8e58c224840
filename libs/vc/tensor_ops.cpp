#include "vc/tensor_ops.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define TULMO_VC_X86 1
#else
#define TULMO_VC_X86 0
#endif

#include <fmt/format.h>

namespace tulmo::vc {
namespace {

using base::fail;
using base::Result;

// Saturates, so that no overflowing shape can match a wanted count (the file
// reader refuses those already; weights may come from elsewhere in tests).
std::uint64_t element_count(const Shape& s) {
    std::uint64_t n = 1;
    for (auto d : s)
        if (__builtin_mul_overflow(n, d, &n)) return UINT64_MAX;
    return n;
}

}  // namespace

Result<const Tensor*> weight_tensor(const ModelWeights& w, std::string_view name) {
    auto it = w.tensors.find(std::string(name));
    if (it == w.tensors.end()) return fail("modelde yok: {}", name);
    return &it->second;
}

Result<std::vector<float>> weight_shaped(const ModelWeights& w, std::string_view name,
                                         const Shape& shape) {
    const Tensor* t = TULMO_TRY(weight_tensor(w, name));
    if (t->shape != shape)
        return fail("{}: şekil {}, beklenen {}", name, shape_text(t->shape), shape_text(shape));
    return t->data;
}

base::Status check_unit_scale(const ModelWeights& w, std::string_view name) {
    auto it = w.tensors.find(std::string(name));
    if (it == w.tensors.end()) return {};
    for (float v : it->second.data)
        if (!(std::fabs(v - 1.0f) < 0.001f))
            return fail("{} 1 değil: model birleştirilmeden dışa aktarılmış", name);
    return {};
}

Result<Linear> load_linear(const ModelWeights& w, std::string_view prefix, std::uint64_t in,
                           std::uint64_t out, bool with_bias) {
    const std::string wname = fmt::format("{}.weight", prefix);
    const Tensor* t = TULMO_TRY(weight_tensor(w, wname));
    if (element_count(t->shape) != out * in)
        return fail("{}: {} ≠ {}×{}", prefix, shape_text(t->shape), out, in);
    Linear l;
    l.weight = t->data;
    l.in = in;
    l.out = out;
    if (with_bias) l.bias = TULMO_TRY(weight_shaped(w, fmt::format("{}.bias", prefix), {out}));
    return l;
}

void linear_forward(const Linear& l, std::span<const float> x, std::span<float> y) {
    const std::size_t n = x.size();
    for (std::size_t r = 0; r < y.size(); ++r) {
        const float b = l.bias.empty() ? 0.0f : l.bias[r];
        y[r] = dot(l.weight.data() + r * l.in, x.data(), n) + b;
    }
}

Result<LayerNorm> load_layer_norm(const ModelWeights& w, std::string_view prefix,
                                  std::uint64_t dim) {
    LayerNorm n;
    n.weight = TULMO_TRY(weight_shaped(w, fmt::format("{}.weight", prefix), {dim}));
    n.bias = TULMO_TRY(weight_shaped(w, fmt::format("{}.bias", prefix), {dim}));
    return n;
}

void layer_norm(const LayerNorm& ln, std::span<float> v) {
    const std::size_t n = v.size();
    if (n == 0) return;
    float sum = 0.0f;
    for (float x : v) sum += x;
    const float m = sum / static_cast<float>(n);
    float sq = 0.0f;
    for (float x : v) sq += (x - m) * (x - m);
    const float var = sq / static_cast<float>(n);
    const float scale = 1.0f / std::sqrt(var + 1e-5f);
    const std::size_t k = std::min(n, ln.weight.size());
    for (std::size_t i = 0; i < k; ++i) v[i] = (v[i] - m) * scale * ln.weight[i] + ln.bias[i];
}

namespace {

// File order [out][in][kernel] → [out][kernel][in], so that each output's
// weights line up with the flattened history (oldest frame first).
std::vector<float> reorder_conv(const std::vector<float>& file, std::uint64_t in, std::uint64_t out,
                                std::uint64_t kernel) {
    std::vector<float> r(file.size());
    for (std::uint64_t o = 0; o < out; ++o)
        for (std::uint64_t i = 0; i < in; ++i)
            for (std::uint64_t t = 0; t < kernel; ++t)
                r[o * kernel * in + t * in + i] = file[(o * in + i) * kernel + t];
    return r;
}

}  // namespace

void push_history(std::vector<float>& history, std::span<const float> frame) {
    const std::size_t w = frame.size();
    if (w == 0 || history.size() < w) return;
    std::memmove(history.data(), history.data() + w, (history.size() - w) * sizeof(float));
    std::memcpy(history.data() + history.size() - w, frame.data(), w * sizeof(float));
}

Result<CausalConv> load_conv_weight(const ModelWeights& w, std::string_view prefix,
                                    std::uint64_t in, std::uint64_t out, std::uint64_t kernel,
                                    bool with_bias) {
    CausalConv c;
    const auto file =
        TULMO_TRY(weight_shaped(w, fmt::format("{}.weight", prefix), {out, in, kernel}));
    c.weight = reorder_conv(file, in, out, kernel);
    if (with_bias) c.bias = TULMO_TRY(weight_shaped(w, fmt::format("{}.bias", prefix), {out}));
    c.history.assign(kernel * in, 0.0f);
    c.in = in;
    c.out = out;
    c.kernel = kernel;
    return c;
}

void causal_conv_step(CausalConv& c, std::span<const float> x, std::span<float> y) {
    push_history(c.history, x.first(c.in));
    const std::size_t n = c.kernel * c.in;
    for (std::uint64_t o = 0; o < c.out; ++o)
        y[o] =
            dot(c.weight.data() + o * n, c.history.data(), n) + (c.bias.empty() ? 0.0f : c.bias[o]);
}

Result<DepthwiseConv> load_depthwise_conv(const ModelWeights& w, std::string_view prefix,
                                          std::uint64_t channels, std::uint64_t kernel) {
    DepthwiseConv c;
    const auto file =
        TULMO_TRY(weight_shaped(w, fmt::format("{}.weight", prefix), {channels, 1, kernel}));
    c.bias = TULMO_TRY(weight_shaped(w, fmt::format("{}.bias", prefix), {channels}));
    c.weight.resize(file.size());
    for (std::uint64_t ch = 0; ch < channels; ++ch)
        for (std::uint64_t t = 0; t < kernel; ++t)
            c.weight[t * channels + ch] = file[ch * kernel + t];
    c.history.assign(kernel * channels, 0.0f);
    c.channels = channels;
    c.kernel = kernel;
    return c;
}

void depthwise_conv_step(DepthwiseConv& c, std::span<const float> x, std::span<float> y) {
    const std::size_t ch = c.channels;
    push_history(c.history, x.first(ch));
    for (std::size_t k = 0; k < ch; ++k) {
        float acc = 0.0f;
        for (std::size_t t = 0; t < c.kernel; ++t)
            acc += c.history[t * ch + k] * c.weight[t * ch + k];
        y[k] = c.bias[k] + acc;
    }
}

Result<StridedConv> load_strided_conv(const ModelWeights& w, std::string_view prefix,
                                      std::uint64_t in, std::uint64_t out, std::uint64_t kernel,
                                      std::uint64_t stride) {
    StridedConv c;
    const auto file =
        TULMO_TRY(weight_shaped(w, fmt::format("{}.weight", prefix), {out, in, kernel}));
    c.weight = reorder_conv(file, in, out, kernel);
    c.history.assign(kernel * in, 0.0f);
    c.in = in;
    c.out = out;
    c.kernel = kernel;
    c.stride = stride;
    c.pushed = 0;
    return c;
}

bool strided_conv_push(StridedConv& c, std::span<const float> x, std::span<float> y) {
    push_history(c.history, x.first(c.in));
    ++c.pushed;
    if (c.pushed < c.kernel) return false;
    const bool produce =
        c.pushed == c.kernel || (c.stride != 0 && (c.pushed - c.kernel) % c.stride == 0);
    if (!produce) return false;
    const std::size_t n = c.kernel * c.in;
    const std::size_t outs = std::min<std::size_t>(y.size(), c.out);
    for (std::size_t o = 0; o < outs; ++o)
        y[o] = gelu(dot(c.weight.data() + o * n, c.history.data(), n));
    return true;
}

float gelu(float x) {
    float t = 0.044715f * x;
    t = t * x;
    t = t * x;
    t = t + x;
    t = t * 0.7978846f;
    t = std::tanh(t);
    t = t + 1.0f;
    return t * (0.5f * x);
}

float silu(float x) { return x / (1.0f + std::exp(-x)); }

void softmax(std::span<float> s) {
    if (s.empty()) return;
    float m = -std::numeric_limits<float>::infinity();
    for (float v : s)
        if (v > m) m = v;
    float sum = 0.0f;
    for (float& v : s) {
        v = std::exp(v - m);
        sum += v;
    }
    const float inv = 1.0f / sum;
    for (float& v : s) v *= inv;
}

// ---- dot product -----------------------------------------------------------

float dot_128(const float* a, const float* b, std::size_t n) {
    std::size_t i = 0;
    float sum;
#if TULMO_VC_X86
    __m128 acc0 = _mm_setzero_ps();
    __m128 acc1 = _mm_setzero_ps();
    for (; i + 8 <= n; i += 8) {
        acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
        acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
    }
    alignas(16) float lanes[8];
    _mm_store_ps(lanes, acc0);
    _mm_store_ps(lanes + 4, acc1);
#else
    float lanes[8] = {};
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k) lanes[k] += a[i + k] * b[i + k];
#endif
    sum = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
          ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
    for (; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

#if TULMO_VC_X86
__attribute__((target("avx2,fma"))) float dot_avx2_fma(const float* a, const float* b,
                                                       std::size_t n) {
    std::size_t i = 0;
    __m256 acc0 = _mm256_setzero_ps();
    __m256 acc1 = _mm256_setzero_ps();
    __m256 acc2 = _mm256_setzero_ps();
    __m256 acc3 = _mm256_setzero_ps();
    // Four independent chains hide the latency of the fused multiply-add.
    for (; i + 32 <= n; i += 32) {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), acc1);
        acc2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), acc2);
        acc3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), acc3);
    }
    for (; i + 8 <= n; i += 8)
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), acc0);
    const __m256 acc = _mm256_add_ps(_mm256_add_ps(acc2, acc3), _mm256_add_ps(acc1, acc0));
    // Lanes summed pairwise: 8 → 4 → 2 → 1.
    __m128 v = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    v = _mm_add_ps(v, _mm_movehl_ps(v, v));
    v = _mm_add_ss(v, _mm_shuffle_ps(v, v, 1));
    float sum = _mm_cvtss_f32(v);
    for (; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

namespace {

// XCR0 bits 1 and 2: the operating system saves the SSE and the 256-bit AVX
// state on a context switch.
bool os_saves_avx_state() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    if (!(ecx & bit_OSXSAVE)) return false;
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 0x6u) == 0x6u;
}

}  // namespace

bool dot_avx2_available() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
               os_saves_avx_state();
    }();
    return available;
}
#else
float dot_avx2_fma(const float* a, const float* b, std::size_t n) { return dot_128(a, b, n); }
bool dot_avx2_available() { return false; }
#endif

namespace {

using DotFn = float (*)(const float*, const float*, std::size_t);
std::atomic<DotFn> g_dot{nullptr};

DotFn detect_dot() { return dot_avx2_available() ? &dot_avx2_fma : &dot_128; }

}  // namespace

float dot(const float* a, const float* b, std::size_t n) {
    DotFn f = g_dot.load(std::memory_order_relaxed);
    if (!f) [[unlikely]] {
        f = detect_dot();
        g_dot.store(f, std::memory_order_relaxed);
    }
    return f(a, b, n);
}

float dot(std::span<const float> a, std::span<const float> b) {
    return dot(a.data(), b.data(), std::min(a.size(), b.size()));
}

bool dot_uses_avx2() {
    DotFn f = g_dot.load(std::memory_order_relaxed);
    if (!f) f = detect_dot();
    return f == &dot_avx2_fma && dot_avx2_available();
}

#ifdef TULMO_TEST_HOOKS
void force_dot_128_for_tests(bool force) {
    g_dot.store(force ? &dot_128 : detect_dot(), std::memory_order_relaxed);
}
#endif

}  // namespace tulmo::vc

#include "engine/convert_resampler.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <numeric>

namespace tulmo::engine {

namespace {

// Largest chunk either side may have. Coprime rates give chunks as long as a
// rate (a second of audio); beyond about 87 s at 48 kHz the buffers would run
// to hundreds of megabytes for a rate pair no audio uses.
constexpr std::size_t kMaxChunkFrames = std::size_t(1) << 22;

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

}  // namespace

double FftResampler::filter_cutoff(std::size_t in_frames, std::size_t out_frames) {
    // Fitted so that the transition band of a squared Blackman-Harris sinc of
    // N taps ends at the Nyquist frequency.
    auto h = [](double n) {
        return 1.0 / (121.73533 / (n * n) + 13.745203 / n + 5964.163 / (n * n * n) + 1.0);
    };
    if (out_frames >= in_frames) return h(double(in_frames));
    return h(double(out_frames)) * double(out_frames) / double(in_frames);
}

std::vector<double> FftResampler::design_filter(std::size_t taps, double cutoff) {
    std::vector<double> h(taps);
    const double n = double(taps);
    const std::size_t mid = taps / 2;
    const double tau = 2.0 * std::numbers::pi;
    double sum = 0;
    for (std::size_t j = 0; j < taps; ++j) {
        const double x = double(j);
        const double bh = 0.35875 - 0.48829 * std::cos(tau * x / n) +
                          0.14128 * std::cos(2 * tau * x / n) - 0.01168 * std::cos(3 * tau * x / n);
        h[j] = bh * bh * sinc(cutoff * (x - double(mid)));
        sum += h[j];
    }
    for (auto& v : h) v /= sum;
    return h;
}

base::Result<FftResampler> FftResampler::create(std::uint32_t rate_in, std::uint32_t rate_out,
                                                std::size_t wanted_chunk, std::size_t channels) {
    if (rate_in == 0 || rate_out == 0) {
        return base::fail("geçersiz örnekleme hızı: {} Hz → {} Hz", rate_in, rate_out);
    }
    if (channels == 0) return base::fail("kanal sayısı 0");
    if (wanted_chunk == 0 || wanted_chunk > kMaxChunkFrames) {
        return base::fail("geçersiz blok boyutu: {} kare", wanted_chunk);
    }
    const std::uint64_t g = std::gcd(rate_in, rate_out);
    const std::uint64_t step_in = rate_in / g;
    const std::uint64_t step_out = rate_out / g;
    const std::uint64_t k = std::max<std::uint64_t>(1, (wanted_chunk + step_in - 1) / step_in);
    const std::uint64_t b_in = k * step_in;
    const std::uint64_t b_out = k * step_out;
    if (b_in > kMaxChunkFrames || b_out > kMaxChunkFrames) {
        return base::fail("blok çok büyük: {} → {} kare ({} Hz → {} Hz)", b_in, b_out, rate_in,
                          rate_out);
    }

    try {
        return build(b_in, b_out, channels);
    } catch (const std::bad_alloc&) {
        return base::fail("bellek yetersiz ({} kanal, {} → {} kare)", channels, b_in, b_out);
    }
}

base::Result<FftResampler> FftResampler::build(std::size_t b_in, std::size_t b_out,
                                               std::size_t channels) {
    FftResampler r;
    r.m_in = b_in;
    r.m_out = b_out;
    // Upsampling keeps every input bin, Nyquist included; downsampling keeps
    // the bins below the output's Nyquist frequency.
    r.m_bins_kept = b_in < b_out ? b_in + 1 : b_out;
    r.m_cutoff = filter_cutoff(b_in, b_out);
    r.m_forward = TULMO_TRY(base::RealFft::plan(2 * b_in));
    r.m_inverse = TULMO_TRY(base::RealFft::plan(2 * b_out));

    r.m_time_in.assign(2 * b_in, 0.0f);
    r.m_spec_in.assign(b_in + 1, {});
    r.m_spec_out.assign(b_out + 1, {});
    r.m_time_out.assign(2 * b_out, 0.0f);
    r.m_overlap.assign(channels, std::vector<float>(b_out, 0.0f));

    // The taps are scaled by 1 / (2·B_in) so that the unnormalised forward and
    // inverse transforms together keep unit gain at any ratio.
    const auto taps = design_filter(b_in, r.m_cutoff);
    const double scale = 1.0 / double(2 * b_in);
    for (std::size_t j = 0; j < b_in; ++j) r.m_time_in[j] = float(taps[j] * scale);
    r.m_filter.assign(b_in + 1, {});
    r.m_forward->forward(r.m_time_in.data(), r.m_filter.data());
    std::fill(r.m_time_in.begin(), r.m_time_in.end(), 0.0f);
    return r;
}

void FftResampler::process(std::span<const float* const> in, std::span<float* const> out) {
    const std::size_t chans = std::min({in.size(), out.size(), m_overlap.size()});
    for (std::size_t ch = 0; ch < chans; ++ch) {
        // The second half of m_time_in is zero from creation on: only the
        // first half is ever written, and the forward transform keeps its input.
        std::copy_n(in[ch], m_in, m_time_in.begin());
        m_forward->forward(m_time_in.data(), m_spec_in.data());
        for (std::size_t k = 0; k < m_bins_kept; ++k) m_spec_out[k] = m_spec_in[k] * m_filter[k];
        std::fill(m_spec_out.begin() + std::ptrdiff_t(m_bins_kept), m_spec_out.end(),
                  base::Complex{});
        m_inverse->inverse(m_spec_out.data(), m_time_out.data());
        float* dst = out[ch];
        float* lap = m_overlap[ch].data();
        for (std::size_t n = 0; n < m_out; ++n) dst[n] = m_time_out[n] + lap[n];
        std::copy_n(m_time_out.begin() + std::ptrdiff_t(m_out), m_out, lap);
    }
}

void FftResampler::reset() {
    for (auto& lap : m_overlap) std::fill(lap.begin(), lap.end(), 0.0f);
}

}  // namespace tulmo::engine

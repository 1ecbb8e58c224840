#pragma once

// A streaming polyphase windowed-sinc resampler (Kaiser window, β = 8, 257
// sub-sample phases with linear interpolation, cutoff at 0.94 of the lower
// Nyquist frequency) for the conversion stream's two rate changes. Keeps its
// own history, so blocks of any length, single samples included, give the
// same output.
//
// Built on the AI voice thread; `vc_resample` runs on the stream's thread and
// allocates only when `output` grows beyond its reserve.

#include <cstdint>
#include <span>
#include <vector>

namespace tulmo::vc {

struct VcResampler {
    std::vector<float> taps;     // 257 × 2H, phase-major
    std::vector<float> history;  // 2H, oldest first
    double ratio = 1.0;          // out_rate / in_rate
    std::uint64_t half_length = 0;
    double position = 0.0;  // in [0, 1) between calls
};

VcResampler new_vc_resampler(std::uint32_t in_rate, std::uint32_t out_rate, std::uint64_t quality);
void vc_resample(VcResampler& r, std::span<const float> input, std::vector<float>& output);
void reset_vc_resampler(VcResampler& r);
// I0(x) by its power series.
double bessel_i0(double x);

}  // namespace tulmo::vc

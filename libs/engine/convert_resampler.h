#pragma once

// The sample-rate converter: synchronous, fixed ratio, FFT based.
//
// The input is taken in chunks of B_in frames per channel and every chunk
// gives exactly B_out frames. With g = gcd(rate_in, rate_out) the chunk is
// the smallest multiple of rate_in / g that reaches the wanted chunk size:
// k = ceil(wanted × g / rate_in), B_in = k × rate_in / g,
// B_out = k × rate_out / g (44100 → 48000 with 1024 wanted: 1029 → 1120).
//
// Each chunk is low-pass filtered by overlap-add FFT convolution with a
// windowed sinc of B_in taps: the chunk is zero-padded to 2·B_in points and
// transformed, multiplied by the filter's spectrum, truncated or zero-padded
// to the B_out + 1 bins of a 2·B_out-point spectrum and transformed back; the
// second half of that result overlaps the next chunk's first half. The filter
// is centred on tap B_in / 2, so the output lags the input by B_out / 2 frames.
//
// Threads: `create` plans FFTs and allocates, so it runs off the audio
// thread. `process` and `reset` allocate nothing, take no lock and may run on
// a real-time thread; one converter is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "base/fft.h"

namespace tulmo::engine {

class FftResampler {
  public:
    // A converter for `channels` channels (at least 1) from rate_in to
    // rate_out (both above 0) in chunks near `wanted_chunk` input frames.
    static base::Result<FftResampler> create(std::uint32_t rate_in, std::uint32_t rate_out,
                                             std::size_t wanted_chunk, std::size_t channels);

    // Input frames per chunk and channel (B_in).
    std::size_t input_frames() const { return m_in; }
    // Output frames per chunk and channel (B_out).
    std::size_t output_frames() const { return m_out; }
    // Frames by which the output lags the input: B_out / 2.
    std::size_t delay() const { return m_out / 2; }
    std::size_t channels() const { return m_overlap.size(); }
    // The low-pass cutoff as a fraction of the input's Nyquist frequency.
    double cutoff() const { return m_cutoff; }

    // Converts one chunk: in[ch] points at input_frames() samples of channel
    // ch, out[ch] at room for output_frames() samples. Both spans hold
    // channels() pointers.
    void process(std::span<const float* const> in, std::span<float* const> out);

    // Forgets the history (the overlap carried into the next chunk).
    void reset();

    // The filter taps (B_in of them, summing to 1), for tests.
    static std::vector<double> design_filter(std::size_t taps, double cutoff);
    // The cutoff for chunk lengths B_in → B_out.
    static double filter_cutoff(std::size_t in_frames, std::size_t out_frames);

  private:
    FftResampler() = default;
    static base::Result<FftResampler> build(std::size_t b_in, std::size_t b_out,
                                            std::size_t channels);

    std::size_t m_in = 0;
    std::size_t m_out = 0;
    std::size_t m_bins_kept = 0;  // bins carried from the input to the output spectrum
    double m_cutoff = 0;
    std::shared_ptr<const base::RealFft> m_forward;  // 2·B_in points
    std::shared_ptr<const base::RealFft> m_inverse;  // 2·B_out points
    base::FftVector<base::Complex> m_filter;         // spectrum of the scaled taps
    base::FftVector<float> m_time_in;                // 2·B_in, second half stays zero
    base::FftVector<base::Complex> m_spec_in;        // B_in + 1
    base::FftVector<base::Complex> m_spec_out;       // B_out + 1
    base::FftVector<float> m_time_out;               // 2·B_out
    std::vector<std::vector<float>> m_overlap;       // per channel, B_out
};

}  // namespace tulmo::engine

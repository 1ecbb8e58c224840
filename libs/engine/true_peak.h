#pragma once

// The true peak of a sound exactly as libebur128 measures it (its true-peak
// mode), with the same work arranged so that the compiler can run it over
// several samples at once: the library's own loop is nine tenths of a
// loudness measurement.
//
// Below 96 kHz the signal is oversampled four times (two times below
// 192 kHz, not at all above) by a 49-tap Hann-windowed sinc split into one
// sub-filter per phase; each output is the same sum in the same order in
// double precision, stored as a float, so the peaks are the library's to the
// last bit. The result is the larger of that and the sample peak, as the
// library reports it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tulmo::engine {

class TruePeakMeter {
  public:
    TruePeakMeter(unsigned channels, std::uint32_t sample_rate);

    // Adds `frames` interleaved frames; a null `samples` adds silence.
    // Runs on the caller's thread; allocates nothing after construction.
    void add(const float* samples, std::size_t frames);

    // The true peak of one channel so far, linear (1.0 = full scale).
    double peak(unsigned channel) const;

  private:
    struct Phase {
        std::vector<double> coeff;
        // How many input samples back each coefficient reaches.
        std::vector<unsigned> back;
    };

    void add_channel(const float* samples, std::size_t frames, unsigned channel);

    unsigned m_channels;
    std::vector<Phase> m_phases;  // none: no oversampling
    unsigned m_history = 0;       // input samples kept between calls, per channel
    // Per channel: the last m_history inputs, then room for one piece.
    std::vector<std::vector<double>> m_work;
    std::vector<float> m_true_peak;
    std::vector<double> m_sample_peak;
};

}  // namespace tulmo::engine

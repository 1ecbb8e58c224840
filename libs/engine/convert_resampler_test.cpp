/*
 * Checks the fixed-ratio converter from three sides: the chunk lengths it picks, the filter it
 * designs and the samples it produces. Lengths and taps are compared with tabled values and with
 * formulas evaluated again here. For the samples, a slow double-precision model built on direct
 * DFTs receives the same chunks in the same order as the converter, and both carry their own
 * overlap from one chunk to the next. The model borrows the converter's cutoff and tap design, so
 * those two rest on the filter test alone. The last test uses an impulse to follow the carried
 * history and its reset.
 */
#include "engine/convert_resampler.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::engine {
namespace {

// One conversion and the lengths expected of it: rates in Hz, then the requested chunk, B_in and
// B_out in frames per channel.
struct Blocks {
    std::uint32_t from, to;
    std::size_t wanted, in, out;
};

// For 48000 → 16000 the gcd is 16000, so chunks are multiples of 3: k = ceil(1024 / 3) = 342 gives
// 1026 → 342. For 44100 → 43341 the gcd is only 3, so a single step is already 14700 frames, far
// above the 1024 wanted.
TEST(FftResampler, ChunkLengthsFollowTheGcd) {
    const Blocks cases[] = {
        {44100, 48000, 1024, 1029, 1120},   {48000, 16000, 1024, 1026, 342},
        {16000, 48000, 1024, 1024, 3072},   {48000, 44100, 480, 480, 441},
        {44100, 16000, 1024, 1323, 480},    {44100, 43341, 1024, 14700, 14447},
        {48000, 48001, 1024, 48000, 48001}, {8000, 8000, 1024, 1024, 1024},
        {48000, 48000, 480, 480, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto r = FftResampler::create(c.from, c.to, c.wanted, 2);
        ASSERT_TRUE(r.has_value()) << r.error().text();
        EXPECT_EQ(r->input_frames(), c.in);
        EXPECT_EQ(r->output_frames(), c.out);
        // Integer division rounds an odd length down: 441 output frames give a delay of 220.
        EXPECT_EQ(r->delay(), c.out / 2);
    }
}

TEST(FftResampler, RefusesWhatItCannotBuild) {
    EXPECT_FALSE(FftResampler::create(0, 48000, 1024, 2).has_value());
    EXPECT_FALSE(FftResampler::create(48000, 0, 1024, 2).has_value());
    EXPECT_FALSE(FftResampler::create(48000, 44100, 1024, 0).has_value());
    // Coprime rates of several MHz would need chunks of millions of frames.
    auto huge = FftResampler::create(4000000000u, 3999999999u, 1024, 1);
    // Consecutive integers have gcd 1, so the smallest chunk would be 4,000,000,000 frames. The
    // assertion must stop the test on success, because the next line reads the error.
    ASSERT_FALSE(huge.has_value());
    EXPECT_NE(huge.error().text().find("blok çok büyük"), std::string::npos);
}

TEST(FftResampler, FilterIsTheNormalisedSquaredBlackmanHarrisSinc) {
    auto h = [](double n) {
        return 1.0 / (121.73533 / (n * n) + 13.745203 / n + 5964.163 / (n * n * n) + 1);
    };
    // Upsampling takes the input chunk's cutoff; downsampling the output
    // chunk's, scaled by B_out / B_in.
    EXPECT_NEAR(FftResampler::filter_cutoff(1029, 1120), h(1029), 1e-15);
    // h(480) is about 0.9716, and times 480 / 1323 that is about 0.3525 of the input's Nyquist
    // frequency: roughly 7773 Hz, just under the 8000 Hz that a 16 kHz output can hold.
    EXPECT_NEAR(FftResampler::filter_cutoff(1323, 480), h(480) * 480.0 / 1323.0, 1e-15);
    EXPECT_NEAR(FftResampler::filter_cutoff(1024, 1024), h(1024), 1e-15);

    const std::size_t n = 8;
    const double fc = 0.5;
    const auto taps = FftResampler::design_filter(n, fc);
    std::vector<double> want(n);
    double sum = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const double x = double(j), tau = 2 * std::numbers::pi;
        // Dividing by n rather than n - 1 makes the window periodic: its peak of 1 falls exactly
        // on tap 4, and tap 0 has no mirror partner, which is why the symmetry check below starts
        // at 1.
        const double w = 0.35875 - 0.48829 * std::cos(tau * x / n) +
                         0.14128 * std::cos(2 * tau * x / n) - 0.01168 * std::cos(3 * tau * x / n);
        const double arg = fc * (x - 4.0);
        want[j] =
            w * w * (arg == 0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg));
        sum += want[j];
    }
    for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(taps[j], want[j] / sum, 1e-15) << j;
    // The periodic window of an even length is symmetric about the centre tap.
    for (std::size_t j = 1; j < 4; ++j) EXPECT_NEAR(taps[4 - j], taps[4 + j], 1e-15);
}

// The same converter written out with direct DFTs in double precision.
class NaiveResampler {
  public:
    NaiveResampler(std::size_t in, std::size_t out, double cutoff)
        : m_in(in), m_out(out), m_overlap(out, 0.0) {
        const auto taps = FftResampler::design_filter(in, cutoff);
        std::vector<double> t(2 * in, 0.0);
        // The inverse transform below is unnormalised, so the factor 1 / (2·B_in) sits in the
        // filter. A constant input of 1 has a DC bin of B_in per padded chunk, which yields a mean
        // of 0.5; two overlapping halves add up to 1, whatever B_out is.
        for (std::size_t j = 0; j < in; ++j) t[j] = taps[j] / double(2 * in);
        m_filter = dft(t);
    }

    // Expects exactly B_in samples. Chunk and taps convolve to 2·B_in - 1 points, which fit the
    // padded transform, so nothing wraps around.
    std::vector<double> process(const std::vector<double>& x) {
        std::vector<double> t(2 * m_in, 0.0);
        std::copy(x.begin(), x.end(), t.begin());
        auto spec = dft(t);
        // Going up, all B_in + 1 bins are kept and the rest stay zero: 147 → 160 fills 148 of 161.
        // Otherwise the output's Nyquist bin is left at zero: 102 → 34 fills bins 0 to 33 of 35.
        const std::size_t kept = m_in < m_out ? m_in + 1 : m_out;
        std::vector<std::complex<double>> o(m_out + 1);
        for (std::size_t k = 0; k < kept; ++k) o[k] = spec[k] * m_filter[k];
        // Unnormalised real inverse of 2·B_out points from the half spectrum.
        const std::size_t n = 2 * m_out;
        std::vector<double> y(n);
        for (std::size_t j = 0; j < n; ++j) {
            // Bins 0 and B_out have no conjugate partner and count once; the bins between stand
            // for a pair, hence the factor 2 in the loop.
            double v = o[0].real() + o[m_out].real() * ((j % 2) ? -1.0 : 1.0);
            for (std::size_t k = 1; k < m_out; ++k) {
                const double a = 2.0 * std::numbers::pi * double((k * j) % n) / double(n);
                v += 2.0 * (o[k].real() * std::cos(a) - o[k].imag() * std::sin(a));
            }
            y[j] = v;
        }
        std::vector<double> res(m_out);
        // The old overlap has to be added before the next statement replaces it with this chunk's
        // second half.
        for (std::size_t j = 0; j < m_out; ++j) res[j] = y[j] + m_overlap[j];
        std::copy(y.begin() + std::ptrdiff_t(m_out), y.end(), m_overlap.begin());
        return res;
    }

  private:
    // Returns the n / 2 + 1 non-redundant bins of a real signal of even length. The cost grows
    // with n², so the reference is only practical for short chunks. Reducing k·j modulo n keeps
    // the angle within one turn and its rounding error small.
    static std::vector<std::complex<double>> dft(const std::vector<double>& x) {
        const std::size_t n = x.size();
        std::vector<std::complex<double>> s(n / 2 + 1);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            std::complex<double> sum = 0;
            for (std::size_t j = 0; j < n; ++j) {
                const double a = -2.0 * std::numbers::pi * double((k * j) % n) / double(n);
                sum += x[j] * std::complex<double>(std::cos(a), std::sin(a));
            }
            s[k] = sum;
        }
        return s;
    }

    std::size_t m_in, m_out;
    std::vector<std::complex<double>> m_filter;
    std::vector<double> m_overlap;
};

TEST(FftResampler, MatchesNaiveReferenceChunkByChunk) {
    // Up, down and a small ratio with equal-ish chunks; 4 chunks each so the
    // overlap is carried several times.
    const Blocks cases[] = {
        {441, 480, 100, 147, 160}, {480, 160, 100, 102, 34}, {160, 480, 100, 100, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto rs = FftResampler::create(c.from, c.to, c.wanted, 1).value();
        ASSERT_EQ(rs.input_frames(), c.in);
        ASSERT_EQ(rs.output_frames(), c.out);
        // Both converters live through all four chunks of a case; creating either one inside the
        // chunk loop would lose its overlap.
        NaiveResampler ref(c.in, c.out, rs.cutoff());
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (int chunk = 0; chunk < 4; ++chunk) {
            std::vector<float> x(c.in);
            for (auto& v : x) v = d(rng);
            std::vector<float> y(c.out);
            const float* in[] = {x.data()};
            float* out[] = {y.data()};
            rs.process(in, out);
            const auto want = ref.process(std::vector<double>(x.begin(), x.end()));
            for (std::size_t j = 0; j < c.out; ++j) {
                // The tolerance leaves room for single-precision rounding in the converter against
                // the double-precision reference.
                ASSERT_NEAR(y[j], want[j], 2e-5) << "chunk " << chunk << " frame " << j;
            }
        }
    }
}

TEST(FftResampler, ChannelsAreIndependentAndResetClearsHistory) {
    auto rs = FftResampler::create(44100, 48000, 1024, 2).value();
    std::vector<float> a(rs.input_frames(), 0.0f), b(rs.input_frames(), 0.0f);
    a[900] = 1.0f;  // an impulse on the left only, late enough to ring into the next chunk
    std::vector<float> ya(rs.output_frames()), yb(rs.output_frames());
    // These pointers are reused by every call below, so the vectors may be refilled but must not
    // be resized.
    const float* in[] = {a.data(), b.data()};
    float* out[] = {ya.data(), yb.data()};
    rs.process(in, out);
    double right = 0;
    for (float v : yb) right = std::max(right, double(std::abs(v)));
    // Exact zero is expected: even a rounding-sized value would mean that the left channel had
    // reached the right one.
    EXPECT_EQ(right, 0.0);

    auto peak = [](const std::vector<float>& v) {
        double m = 0;
        for (float x : v) m = std::max(m, double(std::abs(x)));
        return m;
    };
    // The impulse's filter tail reaches into the next chunk's output ...
    std::fill(a.begin(), a.end(), 0.0f);
    // The filter centre is tap 514, so the impulse at 900 peaks at input position 1414, beyond the
    // 1029-frame chunk. That lands near frame 419 of this second output, although its input is
    // silent.
    rs.process(in, out);
    EXPECT_GT(peak(ya), 1e-3);
    // ... unless the history is reset in between.
    a[900] = 1.0f;
    rs.process(in, out);
    a[900] = 0.0f;
    // The impulse is cleared from the input first, so the carried overlap is the only thing left
    // that could make the next output non-zero.
    rs.reset();
    rs.process(in, out);
    EXPECT_EQ(peak(ya), 0.0);
}

}  // namespace
}  // namespace tulmo::engine

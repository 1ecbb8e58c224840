/*
 * Compares the transforms with a direct double-precision DFT and with their own round trip, on
 * aligned and shifted arrays. The cache tests then push more lengths through plan() than it keeps,
 * from one thread and from eight. The cache is shared by the whole process, so plans left by one
 * test are still there for the next.
 */
#include "base/fft.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::base {
namespace {

// A fixed seed gives the same samples on each run, so a failing bin can be reproduced.
std::vector<float> noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

// Bin k of the DFT of x, summed in double precision.
std::complex<double> naive_bin(const std::vector<float>& x, std::size_t k) {
    const std::size_t n = x.size();
    std::complex<double> sum = 0;
    for (std::size_t j = 0; j < n; ++j) {
        // The product is reduced modulo n before it becomes an angle, which keeps the argument
        // within one turn and cos and sin accurate. With n = 8, k = 3, j = 5, 15 becomes 7 and the
        // angle is -2π·7/8.
        const double a = -2.0 * M_PI * double((k * j) % n) / double(n);
        sum += double(x[j]) * std::complex<double>(std::cos(a), std::sin(a));
    }
    return sum;
}

TEST(RealFft, MatchesNaiveDftForMixedAndPrimeLengths) {
    // Powers of two, the resampler's block pairs (2·1029, 2·1120, 2·342) and
    // primes, where FFTW needs its general algorithms.
    for (std::size_t n : {1u, 2u, 3u, 8u, 17u, 97u, 684u, 1024u, 2058u, 2240u, 4099u}) {
        SCOPED_TRACE(n);
        auto fft = RealFft::plan(n);
        ASSERT_TRUE(fft.has_value()) << fft.error().text();
        EXPECT_EQ((*fft)->size(), n);
        ASSERT_EQ((*fft)->bins(), n / 2 + 1);
        const auto x = noise(n, 7);
        std::vector<Complex> spec((*fft)->bins());
        (*fft)->forward(x.data(), spec.data());
        // Rounding error grows with the length, so the tolerance does too: about 0.00128 for n =
        // 1024.
        const double tol = 1e-5 * std::sqrt(double(n)) * 4;
        for (std::size_t k = 0; k < spec.size(); ++k) {
            const auto want = naive_bin(x, k);
            ASSERT_NEAR(spec[k].real(), want.real(), tol) << "bin " << k;
            ASSERT_NEAR(spec[k].imag(), want.imag(), tol) << "bin " << k;
        }
        // The bins must be compared before this point, because inverse() overwrites spec. Dividing
        // by n below undoes the unnormalised pair.
        std::vector<float> back(n);
        (*fft)->inverse(spec.data(), back.data());
        for (std::size_t j = 0; j < n; ++j) ASSERT_NEAR(back[j] / float(n), x[j], 1e-5f);
    }
}

TEST(RealFft, LargePrimeLengthRoundTripsAndMatchesSampledBins) {
    // 171053 is prime; 2·171053 is a block length the pitch path can reach.
    for (std::size_t n : {171053u, 2u * 171053u}) {
        SCOPED_TRACE(n);
        auto fft = RealFft::plan(n);
        ASSERT_TRUE(fft.has_value());
        const auto x = noise(n, 11);
        std::vector<Complex> spec((*fft)->bins());
        (*fft)->forward(x.data(), spec.data());
        // One direct bin costs n steps, so a few are sampled, from bin 0 to the last one: for n =
        // 171053, n / 2 is 85526 and there are 85527 bins.
        for (std::size_t k : {std::size_t(0), std::size_t(1), std::size_t(12345), n / 2}) {
            const auto want = naive_bin(x, k);
            EXPECT_NEAR(spec[k].real(), want.real(), 0.05) << "bin " << k;
            EXPECT_NEAR(spec[k].imag(), want.imag(), 0.05) << "bin " << k;
        }
        std::vector<float> back(n);
        (*fft)->inverse(spec.data(), back.data());
        double err = 0;
        for (std::size_t j = 0; j < n; ++j)
            err = std::max(err, std::abs(double(back[j]) / n - x[j]));
        EXPECT_LT(err, 1e-5);
    }
}

TEST(RealFft, UnalignedArraysGiveTheSameResult) {
    const std::size_t n = 2058;
    auto fft = RealFft::plan(n).value();
    const auto x = noise(n, 3);
    // FftVector takes its memory from fftwf_malloc, so this run uses the aligned plans.
    FftVector<float> a(x.begin(), x.end());
    FftVector<Complex> sa(fft->bins());
    fft->forward(a.data(), sa.data());

    // One float past an aligned start is misaligned for SIMD.
    std::vector<float> b(n + 1);
    std::copy(x.begin(), x.end(), b.begin() + 1);
    // The extra element leaves room for the shift by one float, which is half a Complex.
    std::vector<Complex> sb(fft->bins() + 1);
    auto* sbp = reinterpret_cast<Complex*>(reinterpret_cast<float*>(sb.data()) + 1);
    fft->forward(b.data() + 1, sbp);
    for (std::size_t k = 0; k < fft->bins(); ++k) {
        ASSERT_NEAR(sa[k].real(), sbp[k].real(), 1e-4f);
        ASSERT_NEAR(sa[k].imag(), sbp[k].imag(), 1e-4f);
    }
    FftVector<float> ya(n);
    fft->inverse(sa.data(), ya.data());
    std::vector<float> yb(n + 1);
    fft->inverse(sbp, yb.data() + 1);
    for (std::size_t j = 0; j < n; ++j) ASSERT_NEAR(ya[j] / float(n), yb[j + 1] / float(n), 1e-5f);
}

TEST(RealFft, CachesPerLengthWithinABound) {
    auto a = RealFft::plan(1500).value();
    auto b = RealFft::plan(1500).value();
    EXPECT_EQ(a.get(), b.get());
    // Forty new lengths exceed the bound of 32, so 1500 is pushed out of the cache while a and b
    // still hold it.
    for (std::size_t n = 3000; n < 3040; ++n) ASSERT_TRUE(RealFft::plan(n).has_value());
    EXPECT_LE(RealFft::cached_plans(), 32u);
    // An evicted plan stays usable while a handle holds it.
    const auto x = noise(1500, 5);
    std::vector<Complex> s(a->bins());
    a->forward(x.data(), s.data());
    EXPECT_NEAR(s[0].real(), naive_bin(x, 0).real(), 1e-3);
}

TEST(RealFft, RefusesLengthZero) {
    auto r = RealFft::plan(0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "FFT planı oluşturulamadı: 0 nokta desteklenmiyor");
}

TEST(RealFft, PlansFromManyThreadsAtOnce) {
    // Planning and eviction race across threads; each result must still be right.
    std::vector<std::thread> threads;
    // One int per thread: the threads write separate elements and need no lock, which the packed
    // bits of vector<bool> would not allow.
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &ok] {
            int good = 1;
            for (int i = 0; i < 20; ++i) {
                // t * 20 + i runs from 0 to 159, so the lengths are 200 to 249. That is more than
                // the cache holds, and threads 0 and 5 ask for the same ones.
                const std::size_t n = 200 + std::size_t((t * 20 + i) % 50);
                auto fft = RealFft::plan(n);
                if (!fft) {
                    good = 0;
                    continue;
                }
                // Bin 0 is the sum of the input, so n ones must give n.
                std::vector<float> x(n, 1.0f);
                std::vector<Complex> s((*fft)->bins());
                (*fft)->forward(x.data(), s.data());
                if (std::abs(s[0].real() - float(n)) > 1e-3f) good = 0;
            }
            ok[t] = good;
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(ok[t], 1) << "thread " << t;
}

}  // namespace
}  // namespace tulmo::base

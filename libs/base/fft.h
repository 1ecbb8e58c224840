#pragma once

// Real-input FFTs of any length, behind one small interface over FFTW
// (single precision). Every length runs in O(n log n), primes included.
//
// Plans are made by `RealFft::plan`, never on a real-time thread: FFTW's
// planner is not thread-safe, so creation and destruction of plans run under
// one process-wide lock, and plans are cached per length. `forward` and
// `inverse` only execute a finished plan: they take no lock, allocate nothing
// and may run on any thread, several at once on one plan.
//
// The pair is unnormalised: `inverse(forward(x))` gives n·x.

#include <complex>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "base/error.h"

namespace tulmo::base {

// Layout-compatible with fftwf_complex (two floats, real first).
using Complex = std::complex<float>;

class RealFft {
  public:
    // The transform pair of length n (n ≥ 1), from the cache or newly planned.
    // Called off the audio thread; the handle keeps the plans alive even after
    // the cache lets them go. The last handle must not be dropped on a
    // real-time thread (destroying a plan takes the planner lock).
    static Result<std::shared_ptr<const RealFft>> plan(std::size_t n);

    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;
    ~RealFft();

    // Points in the time domain.
    std::size_t size() const { return m_n; }
    // Bins in the frequency domain: n/2 + 1.
    std::size_t bins() const { return m_n / 2 + 1; }

    // n reals → n/2 + 1 bins. `in` is left unchanged; `in` and `out` must not
    // overlap.
    void forward(const float* in, Complex* out) const;
    // n/2 + 1 bins → n reals. Overwrites `in` (FFTW's fastest complex-to-real
    // algorithms use it as scratch); `in` and `out` must not overlap. The
    // imaginary parts of bin 0 (and of bin n/2 for even n) are ignored.
    void inverse(Complex* in, float* out) const;

    // Plans currently held by the cache (for tests).
    static std::size_t cached_plans();

  private:
    explicit RealFft(std::size_t n) : m_n(n) {}

    std::size_t m_n;
    // FFTW fixes the alignment of the arrays a plan runs on when it plans, so
    // each direction has a plan for SIMD-aligned arrays (what fftwf_malloc and
    // large mallocs give) and one for any alignment.
    void* m_forward = nullptr;
    void* m_forward_unaligned = nullptr;
    void* m_inverse = nullptr;
    void* m_inverse_unaligned = nullptr;
};

// SIMD-aligned storage, on which the faster of FFTW's plans run.
void* fft_alloc(std::size_t bytes);
void fft_free(void* p);

template <class T>
struct FftAllocator {
    using value_type = T;
    FftAllocator() = default;
    template <class U>
    FftAllocator(const FftAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = fft_alloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { fft_free(p); }
    template <class U>
    bool operator==(const FftAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using FftVector = std::vector<T, FftAllocator<T>>;

}  // namespace tulmo::base

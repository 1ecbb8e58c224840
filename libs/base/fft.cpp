#include "base/fft.h"

#include <algorithm>
#include <climits>
#include <list>
#include <mutex>
#include <utility>

#include <fftw3.h>

namespace tulmo::base {

namespace {

static_assert(sizeof(Complex) == sizeof(fftwf_complex));

// Lengths kept planned. Callers use a handful of lengths (the resampler's two
// per rate pair, the voice chain's frame sizes); the pitch path of the offline
// effects adds a pair per distinct rate, so the cache is bounded and the least
// recently asked-for length goes first.
constexpr std::size_t kCachedPlans = 32;

struct Planner {
    std::mutex lock;  // guards every FFTW planner call and the cache
    std::list<std::pair<std::size_t, std::shared_ptr<const RealFft>>> cache;  // most recent first
};

Planner& planner() {
    static Planner* p = new Planner;  // never destroyed: plans may outlive static teardown
    return *p;
}

bool aligned(const void* p) {
    return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p))) == 0;
}

}  // namespace

RealFft::~RealFft() {
    std::lock_guard guard(planner().lock);
    for (void* p : {m_forward, m_forward_unaligned, m_inverse, m_inverse_unaligned}) {
        if (p) fftwf_destroy_plan(static_cast<fftwf_plan>(p));
    }
}

Result<std::shared_ptr<const RealFft>> RealFft::plan(std::size_t n) {
    // FFTW takes lengths as int.
    if (n == 0 || n > static_cast<std::size_t>(INT_MAX)) {
        return fail("FFT planı oluşturulamadı: {} nokta desteklenmiyor", n);
    }
    // A plan that fails half-way or leaves the cache is destroyed after the
    // lock is released (its destructor takes the lock): `doomed` is declared
    // before the guard, so it dies after it.
    std::shared_ptr<const RealFft> doomed;
    Planner& pl = planner();
    std::lock_guard guard(pl.lock);
    for (auto it = pl.cache.begin(); it != pl.cache.end(); ++it) {
        if (it->first == n) {
            pl.cache.splice(pl.cache.begin(), pl.cache, it);
            return pl.cache.front().second;
        }
    }

    // Plans are made on scratch arrays from fftwf_malloc; FFTW_ESTIMATE neither
    // measures nor touches them, so planning any length is quick.
    const int len = static_cast<int>(n);
    float* re = fftwf_alloc_real(n);
    fftwf_complex* cx = fftwf_alloc_complex(n / 2 + 1);
    std::shared_ptr<RealFft> fft;
    if (re && cx) {
        fft.reset(new RealFft(n));
        const unsigned est = FFTW_ESTIMATE;
        fft->m_forward = fftwf_plan_dft_r2c_1d(len, re, cx, est);
        fft->m_forward_unaligned = fftwf_plan_dft_r2c_1d(len, re, cx, est | FFTW_UNALIGNED);
        fft->m_inverse = fftwf_plan_dft_c2r_1d(len, cx, re, est);
        fft->m_inverse_unaligned = fftwf_plan_dft_c2r_1d(len, cx, re, est | FFTW_UNALIGNED);
    }
    fftwf_free(re);
    fftwf_free(cx);
    if (!fft || !fft->m_forward || !fft->m_forward_unaligned || !fft->m_inverse ||
        !fft->m_inverse_unaligned) {
        doomed = std::move(fft);
        return fail("FFT planı oluşturulamadı: {} nokta", n);
    }

    pl.cache.emplace_front(n, fft);
    if (pl.cache.size() > kCachedPlans) {
        doomed = std::move(pl.cache.back().second);
        pl.cache.pop_back();
    }
    return std::shared_ptr<const RealFft>(std::move(fft));
}

void* fft_alloc(std::size_t bytes) { return fftwf_malloc(bytes); }
void fft_free(void* p) { fftwf_free(p); }

void RealFft::forward(const float* in, Complex* out) const {
    // r2c keeps its input, so casting const away for FFTW's signature is safe.
    float* i = const_cast<float*>(in);
    auto* o = reinterpret_cast<fftwf_complex*>(out);
    auto plan = (aligned(in) && aligned(out)) ? m_forward : m_forward_unaligned;
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan), i, o);
}

void RealFft::inverse(Complex* in, float* out) const {
    auto* i = reinterpret_cast<fftwf_complex*>(in);
    auto plan = (aligned(in) && aligned(out)) ? m_inverse : m_inverse_unaligned;
    fftwf_execute_dft_c2r(static_cast<fftwf_plan>(plan), i, out);
}

std::size_t RealFft::cached_plans() {
    std::lock_guard guard(planner().lock);
    return planner().cache.size();
}

}  // namespace tulmo::base

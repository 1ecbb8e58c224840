#include "engine/voice/light_suppressor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

#include <speex/speex_preprocess.h>

namespace tulmo::engine {
namespace {

class SpeexSuppressor final : public LightSuppressor {
  public:
    explicit SpeexSuppressor(bool denoise)
        : m_state(speex_preprocess_state_init(static_cast<int>(kSuppressorFrame), 48000)) {
        int on = denoise ? 1 : 0, off = 0;
        // Deep enough that the stage's own denoise blend, not speex's floor,
        // sets the strength.
        int floor_db = -40;
        speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_AGC, &off);
        speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DEREVERB, &off);
        // Its own detector only changes the return value (and prints a
        // warning); the probability is read directly instead.
        speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &floor_db);
    }
    ~SpeexSuppressor() override { speex_preprocess_state_destroy(m_state); }
    SpeexSuppressor(const SpeexSuppressor&) = delete;
    SpeexSuppressor& operator=(const SpeexSuppressor&) = delete;

    float process(std::span<const float> in, std::span<float> out) override {
        for (std::size_t i = 0; i < kSuppressorFrame; ++i) {
            const float x = in[i];
            // The chain allows up to 4 × full scale; only this copy clips.
            const float r = std::isfinite(x) ? std::round(x) : 0.0f;
            m_frame[i] = static_cast<spx_int16_t>(std::clamp(r, -32768.0f, 32767.0f));
        }
        speex_preprocess_run(m_state, m_frame.data());
        for (std::size_t i = 0; i < kSuppressorFrame; ++i) out[i] = m_frame[i];
        int prob = 0;
        speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_GET_PROB, &prob);
        return std::clamp(static_cast<float>(prob) / 100.0f, 0.0f, 1.0f);
    }

  private:
    SpeexPreprocessState* m_state;
    std::array<spx_int16_t, kSuppressorFrame> m_frame{};
};

std::atomic<LightSuppressorMaker> g_maker{nullptr};

}  // namespace

std::unique_ptr<LightSuppressor> new_speex_suppressor(bool denoise) {
    return std::make_unique<SpeexSuppressor>(denoise);
}

std::unique_ptr<LightSuppressor> new_light_suppressor() {
    if (const LightSuppressorMaker m = g_maker.load(std::memory_order_acquire)) return m();
    return new_webrtc_suppressor();
}

void set_light_suppressor_maker(LightSuppressorMaker maker) {
    g_maker.store(maker, std::memory_order_release);
}

}  // namespace tulmo::engine

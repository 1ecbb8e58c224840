// The light engine on WebRTC's audio processing: its noise suppressor does the
// removal and its voice detector gives the speech probability that the gate,
// the voice check and the voice analysis read.

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "engine/voice/light_suppressor.h"

namespace tulmo::engine {
namespace {

using webrtc::NoiseSuppression;

// The suppressor's own delay at 48000 Hz (its band split and its overlapping
// analysis window), as a voice's cross-correlation finds it; the adaptor adds
// the rest of one frame so its output is the input 480 samples later, as the
// stage's dry path expects. The band split is not of whole-sample delay at
// every frequency, so another signal may find it a sample off.
constexpr std::size_t kOwnDelay = 334;
constexpr std::size_t kPadDelay = kSuppressorFrame - kOwnDelay;

// The denoise amount onto the suppressor's four levels: a light touch stays
// light, the profiles' 0.6 to 0.9 get the deeper two.
NoiseSuppression::Level level_for(float amount) {
    if (amount < 0.3f) return NoiseSuppression::kLow;
    if (amount < 0.55f) return NoiseSuppression::kModerate;
    if (amount < 0.8f) return NoiseSuppression::kHigh;
    return NoiseSuppression::kVeryHigh;
}

class WebRtcSuppressor final : public LightSuppressor {
  public:
    WebRtcSuppressor() : m_apm(webrtc::AudioProcessing::Create()) {
        m_apm->high_pass_filter()->Enable(false);
        m_apm->gain_control()->Enable(false);
        m_apm->echo_cancellation()->Enable(false);
        m_apm->noise_suppression()->Enable(true);
        m_apm->noise_suppression()->set_level(m_level);
        m_apm->voice_detection()->Enable(true);
        // The least eager setting: pink noise 10 dB under the voice then
        // reads as speech in no pause (at the next one up, in one frame of
        // five), while nine in ten speech frames still do.
        m_apm->voice_detection()->set_likelihood(webrtc::VoiceDetection::kVeryLowLikelihood);
        m_apm->voice_detection()->set_frame_size_ms(10);
        // Sized now, so the first frame on the microphone thread allocates
        // nothing.
        m_apm->Initialize({{m_config, m_config, m_config, m_config}});
    }

    void set_amount(float amount) override {
        const NoiseSuppression::Level l = level_for(std::isfinite(amount) ? amount : 1.0f);
        if (l == m_level) return;
        m_level = l;
        m_apm->noise_suppression()->set_level(l);
    }

    float process(std::span<const float> in, std::span<float> out) override {
        for (std::size_t i = 0; i < kSuppressorFrame; ++i) {
            const float x = in[i];
            // The chain allows up to 4 × full scale; only this copy clips,
            // like the 16-bit frame of the speexdsp one.
            const float r = std::isfinite(x) ? std::clamp(x, -32768.0f, 32767.0f) : 0.0f;
            m_frame[i] = r / 32768.0f;
        }
        const float* src[1] = {m_frame.data()};
        float* dst[1] = {m_frame.data()};
        if (m_apm->ProcessStream(src, m_config, m_config, dst) != 0) m_frame.fill(0.0f);
        // Output: the padding ring's oldest kPadDelay samples, then the
        // head of this frame; the tail waits in the ring for the next one.
        for (std::size_t i = 0; i < kSuppressorFrame; ++i) {
            const float y = std::isfinite(m_frame[i]) ? m_frame[i] * 32768.0f : 0.0f;
            const std::size_t at = m_pad_at;
            const float delayed = m_pad[at];
            m_pad[at] = y;
            m_pad_at = at + 1 == kPadDelay ? 0 : at + 1;
            out[i] = delayed;
        }
        return speech_probability();
    }

  private:
    // The detector says yes or no per frame. The probability rises to 0.7
    // on the first frame of speech and halves with each frame of none: one
    // stray frame neither opens the gate nor counts as speech twice over,
    // and a pause reads as one within 30 ms (the gate's own hold keeps the
    // words together).
    float speech_probability() {
        const bool voice = m_apm->voice_detection()->stream_has_voice();
        const float target = voice ? 1.0f : 0.0f;
        const float k = voice ? 0.7f : 0.5f;
        m_vad += (target - m_vad) * k;
        return std::clamp(m_vad, 0.0f, 1.0f);
    }

    std::unique_ptr<webrtc::AudioProcessing> m_apm;
    webrtc::StreamConfig m_config{48000, 1};
    NoiseSuppression::Level m_level = NoiseSuppression::kVeryHigh;
    std::array<float, kSuppressorFrame> m_frame{};
    std::array<float, kPadDelay> m_pad{};
    std::size_t m_pad_at = 0;
    float m_vad = 0.0f;
};

}  // namespace

std::unique_ptr<LightSuppressor> new_webrtc_suppressor() {
    return std::make_unique<WebRtcSuppressor>();
}

}  // namespace tulmo::engine

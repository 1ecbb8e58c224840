#pragma once

// The noise-removal stage of the clean pass: 10 ms frames at 48000 Hz through
// the light suppressor (always, for its speech probability and as the
// fallback) and, with the ai engine, through the "tulmo-deepfilter" worker,
// whose reply is collected one frame later. The light path delays by 960
// samples, the ai path by 2400.
//
// Created, switched and dropped by the chain's configuration (off the sample
// path in effect: it allocates). `denoise_sample` runs on the microphone
// thread; it allocates and frees nothing except when it starts a worker or
// drops one, and waits at most 1.5 ms per frame for a reply.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/voice/deepfilter.h"
#include "engine/voice/delay_ring.h"
#include "engine/voice/light_suppressor.h"

namespace tulmo::engine {

inline constexpr std::uint64_t kLightLatency = 960;
inline constexpr std::uint64_t kAiLatency = 2400;

struct FrameSlot {
    bool sent = false;
    std::uint64_t seq = 0;
};

struct Denoiser {
    std::array<FrameSlot, 2> slots{};
    std::optional<DeepFilterHandle> worker;
    std::array<float, 480> df_out{};
    std::array<float, 480> in_frame{};
    std::array<float, 480> rn_in{}, rn_out{};
    DelayRing fallback{2048};
    std::array<float, 480> out_frame{};
    DelayRing dry{4096};
    std::unique_ptr<LightSuppressor> rn_state;
    std::uint64_t frames = 0;
    std::uint64_t fill = 0;
    std::uint64_t misses = 0;
    std::uint32_t respawn_wait = 0;
    float vad = 0.0f;
    std::uint32_t overloads = 0;
    float speech_weight = 0.0f;
    std::uint32_t cool_down = 0;
    bool light = true;
    bool df_active = false;
};

// A zeroed stage with its own light suppressor; with `light` false it starts
// a worker at once.
std::unique_ptr<Denoiser> new_denoiser(bool light);
// Engine switch: both slots cleared, respawn_wait 0, then a worker started
// (to ai) or dropped (to light).
void set_denoiser_engine(Denoiser& d, bool light);
inline std::uint64_t denoiser_latency(const Denoiser& d) {
    return d.light ? kLightLatency : kAiLatency;
}

// One sample of the low-cut output; `amount` is the denoise amount, `preserve`
// the share of the delayed input kept during speech.
float denoise_sample(Denoiser& d, float x, float amount, float preserve);

}  // namespace tulmo::engine

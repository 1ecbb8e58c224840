#pragma once

// Fakes of the two noise-removal engines: a light suppressor that delays by
// exactly one frame and reads its probability from a script, and an ai
// enhancer whose instances delay, scale, stall or fail on request.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/voice/deepfilter.h"
#include "engine/voice/light_suppressor.h"

namespace tulmo::engine::testing {

// Installs the one-frame-delay suppressor for its lifetime; `prob` gives the
// probability of each frame (counted per suppressor from 0).
class FakeSuppressorScope {
  public:
    explicit FakeSuppressorScope(std::function<float(std::uint64_t)> prob);
    ~FakeSuppressorScope();
};

struct FakeEnhancerScript {
    float gain = 1.0f;
    std::uint64_t delay = 1440;
    // Called before each frame of the first instance with the frame number
    // (from 0); may sleep. Returns false to make that run fail.
    std::function<bool(std::uint64_t)> before_frame;
    // Loading waits until this is true (when given).
    std::shared_ptr<std::atomic<bool>> loaded;
    std::atomic<std::uint64_t> frames{0};
};

// Installs an enhancer following `script` for its lifetime.
class FakeEnhancerScope {
  public:
    explicit FakeEnhancerScope(std::shared_ptr<FakeEnhancerScript> script);
    ~FakeEnhancerScope();
};

}  // namespace tulmo::engine::testing

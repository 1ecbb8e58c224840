#pragma once

// The ai noise-removal engine's worker thread "tulmo-deepfilter" and the
// handle the chain's noise-removal stage talks to it through. The engine
// itself sits behind `Enhancer`; this platform has none (see
// `enhancer_available`), so a chain never starts a worker here, and tests
// install fakes.
//
// Threads: the handle lives on the microphone thread. `spawn_deepfilter_worker`
// and dropping a handle allocate and free and are the rare steps the stage
// allows there; `offer`, `take_reply`, the pool and the ready flag allocate,
// free and lock nothing. The worker owns everything it loaded.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "base/error.h"
#include "engine/ring.h"

namespace tulmo::engine {

inline constexpr std::size_t kDeepFilterHop = 480;
inline constexpr std::size_t kDeepFilterPool = 8;

// The settings each runtime instance is created with.
struct EnhancerSettings {
    std::uint32_t channels = 1;
    float atten_lim_db = 100.0f;  // 100 dB or more: no limit
    bool post_filter = true;
    float post_filter_beta = 0.02f;
    float min_db_thresh = -10.0f;
    float max_db_erb_thresh = 30.0f;
    float max_db_df_thresh = 20.0f;
    bool reduce_mask_mean = true;
};

// One runtime instance.
class EnhancerInstance {
  public:
    virtual ~EnhancerInstance() = default;
    // |v| ≥ 100 dB: no limit; < 0.01 dB: pass the input through; otherwise
    // never attenuate below 10^(-|v|/20).
    virtual void set_atten_lim(float db) = 0;
    // One hop; false when the run failed.
    virtual bool process(std::span<const float> in, std::span<float> out) = 0;
};

// The loaded model.
class Enhancer {
  public:
    virtual ~Enhancer() = default;
    virtual base::Result<std::unique_ptr<EnhancerInstance>> new_instance(
        const EnhancerSettings& settings) = 0;
};

// Loads the model (on the worker thread). Installed process-wide.
using EnhancerLoader = std::function<base::Result<std::unique_ptr<Enhancer>>()>;
// Whether an enhancer exists at all; false on this platform unless a test
// installed one.
bool enhancer_available();
// Test hook; an empty loader removes it.
void set_enhancer_loader(EnhancerLoader loader);

// A request: the buffer (owned, kDeepFilterHop samples) travels to the worker
// and back in the reply.
struct DeepFilterFrame {
    float* buffer = nullptr;
    std::uint64_t seq = 0;
    float atten_db = 0.0f;
};
struct DeepFilterReply {
    std::uint64_t seq = 0;
    float* buffer = nullptr;
};

// What the two threads share besides the rings.
struct DeepFilterLink {
    std::atomic<bool> ready{false};
    std::atomic<bool> gone{false};           // set by the worker as it ends
    std::atomic<bool> closed{false};         // set when the handle is dropped
    std::atomic<std::uint32_t> requests{0};  // bumped per request (and on close)
    std::atomic<std::uint32_t> replies{0};   // bumped per reply (and on end)
};

class DeepFilterHandle {
  public:
    DeepFilterHandle() = default;
    DeepFilterHandle(DeepFilterHandle&& o) noexcept { *this = std::move(o); }
    DeepFilterHandle& operator=(DeepFilterHandle&&) noexcept;
    ~DeepFilterHandle();

    bool ready() const { return m_link->ready.load(std::memory_order_acquire); }
    // A free buffer from the pool, or nullptr when it is empty.
    float* take_buffer();
    void return_buffer(float* b);
    // Offers a frame; false when the worker has gone (the buffer then stays
    // the caller's).
    bool offer(const DeepFilterFrame& f);
    // The next reply, waiting until `deadline` at most; the held-back reply
    // first. Nothing when the deadline passed (a reply already queued is still
    // taken) or the worker has gone.
    std::optional<DeepFilterReply> take_reply(std::chrono::steady_clock::time_point deadline);
    void hold_back(const DeepFilterReply& r) { m_pending = r; }
    std::uint64_t& seq() { return m_seq; }
    // For tests: the shared flags.
    const std::shared_ptr<DeepFilterLink>& link() const { return m_link; }

  private:
    friend DeepFilterHandle spawn_deepfilter_worker();
    // Workers started in this process (tests check that none is).
    std::uint64_t deepfilter_spawn_count();
    void release();

    RingProducer<DeepFilterFrame> m_requests;
    RingConsumer<DeepFilterReply> m_replies;
    std::shared_ptr<DeepFilterLink> m_link;
    std::array<float*, kDeepFilterPool> m_pool{};
    std::size_t m_pool_count = 0;
    std::optional<DeepFilterReply> m_pending;
    std::uint64_t m_seq = 0;
};

// Starts "tulmo-deepfilter" with the installed enhancer. Returns a handle even
// when the thread could not start: its first offer then finds the worker gone.
DeepFilterHandle spawn_deepfilter_worker();
// Workers started in this process (tests check that none is).
std::uint64_t deepfilter_spawn_count();

// The worker body: loads the model, makes two instances, answers requests
// until the handle is dropped, the reply side is gone or loading fails.
void deepfilter_worker(RingConsumer<DeepFilterFrame> requests,
                       RingProducer<DeepFilterReply> replies, std::shared_ptr<DeepFilterLink> link,
                       EnhancerLoader loader);

// The worker's per-frame arithmetic, outside the thread so tests can drive it.
class DeepFilterRunner {
  public:
    static base::Result<DeepFilterRunner> create(std::unique_ptr<Enhancer> model);
    // Processes `frame` (kDeepFilterHop samples) in place; all NaN when a run
    // failed.
    void run(std::span<float> frame, float atten_db);
    float last_applied() const { return m_applied; }
    std::uint32_t counter_a() const { return m_count[0]; }
    std::uint32_t counter_b() const { return m_count[1]; }
    // Times an instance was recreated.
    std::uint32_t recreated() const { return m_recreated; }

  private:
    std::unique_ptr<Enhancer> m_model;
    std::array<std::unique_ptr<EnhancerInstance>, 2> m_inst;
    std::array<std::uint32_t, 2> m_count{200, 0};
    float m_applied = -1.0f;
    float m_weight = 1.0f;
    std::array<float, kDeepFilterHop> m_input{};
    std::array<std::array<float, kDeepFilterHop>, 2> m_out{};
    std::uint32_t m_recreated = 0;
};

}  // namespace tulmo::engine

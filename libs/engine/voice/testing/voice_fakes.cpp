#include "engine/voice/testing/voice_fakes.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace tulmo::engine::testing {
namespace {

std::function<float(std::uint64_t)> g_prob;

class FakeSuppressor final : public LightSuppressor {
  public:
    // The input is copied aside before `out` is written, so both spans may be the same buffer. The
    // first call returns silence.
    float process(std::span<const float> in, std::span<float> out) override {
        std::array<float, kSuppressorFrame> next{};
        std::copy_n(in.begin(), kSuppressorFrame, next.begin());
        std::copy(m_last.begin(), m_last.end(), out.begin());
        m_last = next;
        return g_prob ? g_prob(m_frame++) : 0.0f;
    }

  private:
    std::array<float, kSuppressorFrame> m_last{};
    std::uint64_t m_frame = 0;
};

std::unique_ptr<LightSuppressor> make_fake() { return std::make_unique<FakeSuppressor>(); }

class FakeInstance final : public EnhancerInstance {
  public:
    FakeInstance(std::shared_ptr<FakeEnhancerScript> s, bool first)
        : m_script(std::move(s)), m_first(first), m_line(m_script->delay + kDeepFilterHop, 0.0f) {}
    void set_atten_lim(float) override {}
    bool process(std::span<const float> in, std::span<float> out) override {
        bool ok = true;
        // Only the first instance counts frames and can stall or fail; later ones return true and
        // leave the script's counter alone.
        if (m_first) {
            const std::uint64_t n = m_script->frames.fetch_add(1);
            if (m_script->before_frame) ok = m_script->before_frame(n);
        }
        // A plain delay line of `delay` samples, then the gain.
        const std::size_t d = m_script->delay;
        for (std::size_t i = 0; i < kDeepFilterHop; ++i) {
            m_line[m_pos] = in[i];
            // Adding the line's size before subtracting keeps the unsigned index from wrapping
            // below zero. With a delay of 1440, position 0 reads slot kDeepFilterHop, which is
            // still silent.
            out[i] = m_script->gain * m_line[(m_pos + m_line.size() - d) % m_line.size()];
            m_pos = (m_pos + 1) % m_line.size();
        }
        // A failed run has still filled `out` and moved the delay line on.
        return ok;
    }

  private:
    std::shared_ptr<FakeEnhancerScript> m_script;
    bool m_first;
    std::vector<float> m_line;
    std::size_t m_pos = 0;
};

class FakeEnhancer final : public Enhancer {
  public:
    explicit FakeEnhancer(std::shared_ptr<FakeEnhancerScript> s) : m_script(std::move(s)) {}
    base::Result<std::unique_ptr<EnhancerInstance>> new_instance(const EnhancerSettings&) override {
        // The count belongs to this enhancer, so a second load has a first instance of its own,
        // though the script's frame counter carries on.
        return std::make_unique<FakeInstance>(m_script, m_made++ == 0);
    }

  private:
    std::shared_ptr<FakeEnhancerScript> m_script;
    int m_made = 0;
};

}  // namespace

FakeSuppressorScope::FakeSuppressorScope(std::function<float(std::uint64_t)> prob) {
    g_prob = std::move(prob);
    set_light_suppressor_maker(make_fake);
}
FakeSuppressorScope::~FakeSuppressorScope() {
    set_light_suppressor_maker(nullptr);
    g_prob = nullptr;
}

FakeEnhancerScope::FakeEnhancerScope(std::shared_ptr<FakeEnhancerScript> script) {
    set_enhancer_loader([script]() -> base::Result<std::unique_ptr<Enhancer>> {
        // Blocks the loading thread, polling each millisecond; a null flag skips the wait.
        if (script->loaded)
            while (!script->loaded->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::make_unique<FakeEnhancer>(script);
    });
}
FakeEnhancerScope::~FakeEnhancerScope() { set_enhancer_loader({}); }

}  // namespace tulmo::engine::testing

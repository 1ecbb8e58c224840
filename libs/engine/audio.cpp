#include "engine/audio.h"

namespace tulmo::engine {

Clip::Clip(std::vector<float> samples) {
    if (samples.empty()) return;
    m_block = new ClipBlock;
    m_block->samples = std::move(samples);
}

Clip& Clip::operator=(const Clip& o) noexcept {
    if (m_block != o.m_block) {
        release();
        m_block = o.m_block;
        retain();
    }
    return *this;
}

Clip& Clip::operator=(Clip&& o) noexcept {
    if (this != &o) {
        release();
        m_block = o.m_block;
        o.m_block = nullptr;
    }
    return *this;
}

const std::vector<float>& Clip::samples() const {
    static const std::vector<float> kEmpty;
    return m_block ? m_block->samples : kEmpty;
}

std::uint32_t Clip::use_count() const {
    return m_block ? m_block->refs.load(std::memory_order_relaxed) : 0;
}

void Clip::release() noexcept {
    if (!m_block) return;
    if (m_block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete m_block;
    m_block = nullptr;
}

}  // namespace tulmo::engine

/*
 * Shares one heap block of samples between clips through two atomic counts. `refs` counts the
 * clips and keeps the samples; `weak_refs` keeps the block itself, and the clips together hold one
 * of its counts, given back when the last clip goes. A `WeakClip` can therefore still read the
 * counts after the samples are freed, and `lock` turns it into a clip while one remains.
 */
#include "engine/audio.h"

#include <utility>

namespace tulmo::engine {

Clip::Clip(std::vector<float> samples) {
    // No samples, no block: such a clip has a use count of 0.
    if (samples.empty()) return;
    m_block = new ClipBlock;
    m_block->samples = std::move(samples);
}

Clip& Clip::operator=(const Clip& o) noexcept {
    // Also covers self-assignment, where releasing first could free the samples about to be
    // retained.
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

namespace {

void release_weak(ClipBlock* block) noexcept {
    // Acquire and release order the other holders' last accesses before the delete.
    if (block->weak_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
}

}  // namespace

void Clip::release() noexcept {
    if (!m_block) return;
    if (m_block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // Nobody plays it any more: the samples go now, the block when the
        // last weak holder lets go of it too.
        std::vector<float>().swap(m_block->samples);
        // The block may be deleted in this call, so nothing may touch it afterwards.
        release_weak(m_block);
    }
    m_block = nullptr;
}

WeakClip::WeakClip(const Clip& clip) noexcept : m_block(clip.m_block), m_len(clip.len()) {
    if (m_block) m_block->weak_refs.fetch_add(1, std::memory_order_relaxed);
}

WeakClip::WeakClip(const WeakClip& o) noexcept : m_block(o.m_block), m_len(o.m_len) {
    if (m_block) m_block->weak_refs.fetch_add(1, std::memory_order_relaxed);
}

WeakClip& WeakClip::operator=(const WeakClip& o) noexcept {
    if (this != &o) {
        // The move then releases the old block and leaves `copy` empty.
        WeakClip copy(o);
        *this = std::move(copy);
    }
    return *this;
}

WeakClip& WeakClip::operator=(WeakClip&& o) noexcept {
    if (this != &o) {
        release();
        m_block = o.m_block;
        m_len = o.m_len;
        o.m_block = nullptr;
    }
    return *this;
}

std::optional<Clip> WeakClip::lock() const noexcept {
    if (!m_block) return std::nullopt;
    std::uint32_t refs = m_block->refs.load(std::memory_order_relaxed);
    // A count that reached 0 never rises again: the samples are gone.
    while (refs != 0) {
        // A plain add could raise 0 to 1 and revive freed samples. A failed exchange reloads
        // `refs`, and the loop tests it for 0 again.
        if (m_block->refs.compare_exchange_weak(refs, refs + 1, std::memory_order_acq_rel,
                                                std::memory_order_relaxed)) {
            return Clip::from_raw(m_block);
        }
    }
    return std::nullopt;
}

bool WeakClip::expired() const noexcept {
    // False may be out of date at once; to use the samples, call `lock` and test its result.
    return !m_block || m_block->refs.load(std::memory_order_acquire) == 0;
}

void WeakClip::release() noexcept {
    if (m_block) release_weak(m_block);
    m_block = nullptr;
}

}  // namespace tulmo::engine

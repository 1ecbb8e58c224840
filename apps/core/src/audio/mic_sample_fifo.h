#pragma once

// A first-in first-out queue of float samples for the microphone route's
// own thread (not shared between threads): the modifier path's queue of
// converted mixer output and safe mode's capture queue.
//
// Sized once at creation; pushing grows it only when more is queued than
// that capacity holds, so the sample path normally never allocates. Popped
// samples are reclaimed by moving the rest to the front once the read index
// has passed half the storage, which keeps the cost per sample constant.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace tulmo::core {

class SampleFifo {
  public:
    explicit SampleFifo(std::size_t capacity = 0) { m_data.reserve(capacity); }

    std::size_t size() const { return m_data.size() - m_head; }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return m_data.capacity(); }

    void clear() {
        m_data.clear();
        m_head = 0;
    }

    void push(std::span<const float> samples) {
        if (m_head > 0 && m_data.size() + samples.size() > m_data.capacity()) compact();
        m_data.insert(m_data.end(), samples.begin(), samples.end());
    }

    // Takes the next sample into `out`; false when the queue is empty.
    bool pop(float& out) {
        if (m_head == m_data.size()) return false;
        out = m_data[m_head++];
        if (m_head == m_data.size()) {
            clear();
        } else if (m_head * 2 >= m_data.capacity()) {
            compact();
        }
        return true;
    }

    // Keeps only the newest `n` samples.
    void keep_newest(std::size_t n) {
        if (size() > n) m_head = m_data.size() - n;
        compact();
    }

  private:
    void compact() {
        m_data.erase(m_data.begin(), m_data.begin() + std::ptrdiff_t(m_head));
        m_head = 0;
    }

    std::vector<float> m_data;
    std::size_t m_head = 0;
};

}  // namespace tulmo::core

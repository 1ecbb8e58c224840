#pragma once

// A bounded, lock-free single-producer single-consumer ring.
//
// One `RingProducer` and one `RingConsumer` share an `SpscRing`. Positions run
// over twice the capacity (0 … 2 × capacity − 1), so a full ring and an empty
// ring are told apart without a spare slot. Each end keeps a cached copy of
// the other end's position and reads the shared one only when the cached value
// says full (producer) or empty (consumer), so in the common case an end
// touches only its own cache line.
//
// Pushing and popping never allocate, lock or free: both ends may live on a
// real-time audio thread. Creating a ring allocates; the last of the two ends
// to be dropped frees it (and disposes of whatever is still queued), so that
// drop should happen off the sample path.
//
// Elements are trivially copyable; an element that owns something (a clip
// reference held as a raw pointer) is disposed of through the ring's
// `Dispose` function when the ring is freed with it still queued.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

namespace tulmo::engine {

// Head and tail each get a line of their own; 128 bytes covers the adjacent
// line prefetcher that pairs 64-byte lines.
inline constexpr std::size_t kRingLineBytes = 128;

template <class T>
class SpscRing {
    static_assert(std::is_trivially_copyable_v<T>, "ring elements are copied as raw slots");

  public:
    using Dispose = void (*)(T&) noexcept;

    SpscRing(std::size_t capacity, Dispose dispose)
        : m_capacity(capacity), m_buffer(new T[capacity]), m_dispose(dispose) {}

    std::size_t capacity() const { return m_capacity; }

  private:
    template <class>
    friend class RingProducer;
    template <class>
    friend class RingConsumer;

    static constexpr std::uint8_t kAbandoned = 0x80;

    std::size_t advance(std::size_t p) const { return p + 1 == 2 * m_capacity ? 0 : p + 1; }
    std::size_t slot(std::size_t p) const { return p < m_capacity ? p : p - m_capacity; }
    // Number of queued elements between a head and a tail position.
    std::size_t distance(std::size_t head, std::size_t tail) const {
        return tail >= head ? tail - head : tail + 2 * m_capacity - head;
    }

    // Called by each end when it is dropped; the second caller frees the ring.
    static void release_end(SpscRing* ring) noexcept {
        if (!ring) return;
        if (!(ring->m_abandoned.fetch_or(kAbandoned, std::memory_order_acq_rel) & kAbandoned))
            return;
        if (ring->m_dispose) {
            std::size_t head = ring->m_head.load(std::memory_order_acquire);
            const std::size_t tail = ring->m_tail.load(std::memory_order_acquire);
            while (head != tail) {
                ring->m_dispose(ring->m_buffer[ring->slot(head)]);
                head = ring->advance(head);
            }
        }
        delete ring;
    }

    alignas(kRingLineBytes) std::atomic<std::size_t> m_head{0};  // written by the consumer
    alignas(kRingLineBytes) std::atomic<std::size_t> m_tail{0};  // written by the producer
    alignas(kRingLineBytes) const std::size_t m_capacity;
    std::unique_ptr<T[]> m_buffer;
    Dispose m_dispose;
    std::atomic<std::uint8_t> m_abandoned{0};
};

// The producer end. Movable, not copyable; exactly one thread uses it at a time.
template <class T>
class RingProducer {
  public:
    RingProducer() = default;
    explicit RingProducer(SpscRing<T>* ring) : m_ring(ring) {}
    RingProducer(RingProducer&& o) noexcept
        : m_ring(std::exchange(o.m_ring, nullptr)),
          m_cached_head(o.m_cached_head),
          m_tail(o.m_tail) {}
    RingProducer& operator=(RingProducer&& o) noexcept {
        if (this != &o) {
            SpscRing<T>::release_end(m_ring);
            m_ring = std::exchange(o.m_ring, nullptr);
            m_cached_head = o.m_cached_head;
            m_tail = o.m_tail;
        }
        return *this;
    }
    ~RingProducer() { SpscRing<T>::release_end(m_ring); }

    explicit operator bool() const { return m_ring != nullptr; }

    // Queues `e`; false (and `e` untouched, still the caller's) when full.
    bool push(const T& e) noexcept {
        if (!has_space()) return false;
        m_ring->m_buffer[m_ring->slot(m_tail)] = e;
        m_tail = m_ring->advance(m_tail);
        m_ring->m_tail.store(m_tail, std::memory_order_release);
        return true;
    }

    // Queues as many of `items` as fit, in order; returns how many.
    std::size_t push_slice(std::span<const T> items) noexcept {
        const std::size_t n = std::min(items.size(), free_space());
        for (std::size_t i = 0; i < n; ++i) {
            m_ring->m_buffer[m_ring->slot(m_tail)] = items[i];
            m_tail = m_ring->advance(m_tail);
        }
        if (n) m_ring->m_tail.store(m_tail, std::memory_order_release);
        return n;
    }

    // Whether one more element fits: tested with the cached head first, then
    // with a fresh one.
    bool has_space() noexcept {
        if (m_ring->distance(m_cached_head, m_tail) != m_ring->m_capacity) return true;
        m_cached_head = m_ring->m_head.load(std::memory_order_acquire);
        return m_ring->distance(m_cached_head, m_tail) != m_ring->m_capacity;
    }

    // Free slots, read from a fresh head.
    std::size_t free_space() noexcept {
        m_cached_head = m_ring->m_head.load(std::memory_order_acquire);
        return m_ring->m_capacity - m_ring->distance(m_cached_head, m_tail);
    }

    std::size_t capacity() const { return m_ring->m_capacity; }

  private:
    SpscRing<T>* m_ring = nullptr;
    std::size_t m_cached_head = 0;
    std::size_t m_tail = 0;
};

// The consumer end. Movable, not copyable; exactly one thread uses it at a time.
template <class T>
class RingConsumer {
  public:
    RingConsumer() = default;
    explicit RingConsumer(SpscRing<T>* ring) : m_ring(ring) {}
    RingConsumer(RingConsumer&& o) noexcept
        : m_ring(std::exchange(o.m_ring, nullptr)),
          m_head(o.m_head),
          m_cached_tail(o.m_cached_tail) {}
    RingConsumer& operator=(RingConsumer&& o) noexcept {
        if (this != &o) {
            SpscRing<T>::release_end(m_ring);
            m_ring = std::exchange(o.m_ring, nullptr);
            m_head = o.m_head;
            m_cached_tail = o.m_cached_tail;
        }
        return *this;
    }
    ~RingConsumer() { SpscRing<T>::release_end(m_ring); }

    explicit operator bool() const { return m_ring != nullptr; }

    // The oldest element, or nothing when the ring is empty.
    std::optional<T> pop() noexcept {
        if (m_head == m_cached_tail) {
            m_cached_tail = m_ring->m_tail.load(std::memory_order_acquire);
            if (m_head == m_cached_tail) return std::nullopt;
        }
        T e = m_ring->m_buffer[m_ring->slot(m_head)];
        m_head = m_ring->advance(m_head);
        m_ring->m_head.store(m_head, std::memory_order_release);
        return e;
    }

    // Takes up to `out.size()` elements, oldest first; returns how many.
    std::size_t pop_slice(std::span<T> out) noexcept {
        const std::size_t n = std::min(out.size(), size());
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = m_ring->m_buffer[m_ring->slot(m_head)];
            m_head = m_ring->advance(m_head);
        }
        if (n) m_ring->m_head.store(m_head, std::memory_order_release);
        return n;
    }

    // Queued elements, read from a fresh tail.
    std::size_t size() noexcept {
        m_cached_tail = m_ring->m_tail.load(std::memory_order_acquire);
        return m_ring->distance(m_head, m_cached_tail);
    }

    std::size_t capacity() const { return m_ring->m_capacity; }

  private:
    SpscRing<T>* m_ring = nullptr;
    std::size_t m_head = 0;
    std::size_t m_cached_tail = 0;
};

// Creates a ring of `capacity` (> 0) slots and its two ends. `dispose` runs on
// every element still queued when the second end is dropped.
template <class T>
std::pair<RingProducer<T>, RingConsumer<T>> spsc_ring(
    std::size_t capacity, typename SpscRing<T>::Dispose dispose = nullptr) {
    auto* ring = new SpscRing<T>(capacity == 0 ? 1 : capacity, dispose);
    return {RingProducer<T>(ring), RingConsumer<T>(ring)};
}

}  // namespace tulmo::engine

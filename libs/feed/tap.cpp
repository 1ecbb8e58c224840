/*
 * Reads the raw microphone samples out of the tap ring, as a consumer that stores nothing in the
 * section. The reader's place is a private cursor, so the writer cannot wait for it, and a reader
 * that falls behind loses the oldest samples. Opening validates the header and places the cursor
 * at the newest sample; each read then appends what has arrived since and moves the cursor up to
 * the writer.
 */
#include "feed/tap.h"

#include <algorithm>

#include <fmt/format.h>

#include "feed/feed.h"

namespace tulmo::feed {

namespace {

// Position 32770 & 32767 gives index 2.
constexpr std::uint32_t kTapMask = kTapCapacity - 1;
static_assert((kTapCapacity & kTapMask) == 0, "the tap ring is indexed with a mask");

std::int64_t tap_write_pos(MicTapHeader& h) {
    return atomic_word(h.write_pos).load(std::memory_order_acquire);
}

std::uint32_t tap_rate_word(MicTapHeader& h) {
    return atomic_word(h.rate).load(std::memory_order_acquire);
}

}  // namespace

TapReader::TapReader(platform::SharedMemory memory)
    : m_memory(std::move(memory)),
      m_header(static_cast<MicTapHeader*>(m_memory.data())),
      m_ring(
          reinterpret_cast<const float*>(static_cast<char*>(m_memory.data()) + kTapHeaderBytes)) {}

base::Result<TapReader> tap_open() {
    auto memory = platform::SharedMemory::open(kTapName, kTapSectionBytes);
    if (!memory) {
        switch (memory.error().kind) {
            case platform::ShmFailure::Open:
                return base::fail(memory.error().error.context(
                    "dinleme halkası yok (APO eski ya da mikrofon kapalı)"));
            case platform::ShmFailure::Map:
                return base::fail(
                    fmt::format("dinleme halkası eşlenemedi: {}", memory.error().error.text()));
            case platform::ShmFailure::Size:
                break;
        }
        return base::fail("dinleme halkası başlığı geçersiz");
    }
    // Built before the header is checked, so that the early return below also drops the mapping.
    TapReader tap(std::move(*memory));
    MicTapHeader& h = *tap.header();
    if (atomic_word(h.magic).load(std::memory_order_acquire) != kTapMagic ||
        atomic_word(h.version).load(std::memory_order_acquire) != kTapVersion ||
        atomic_word(h.capacity).load(std::memory_order_acquire) != kTapCapacity) {
        return base::fail("dinleme halkası başlığı geçersiz");
    }
    tap.m_pos = tap_write_pos(h);
    // Remembered so that the first read reports a change only if the rate moves after opening.
    tap.m_rate = tap_rate_word(h);
    return tap;
}

TapReadResult tap_read(TapReader& tap, std::vector<float>& out, std::uint32_t max) {
    return tap.read(out, max);
}

TapReadResult TapReader::read(std::vector<float>& out, std::uint32_t max) {
    TapReadResult result;
    MicTapHeader& h = *m_header;
    const std::uint32_t rate = tap_rate_word(h);
    // Samples still unread were taken at the old rate, so they are skipped rather than mixed with
    // new ones.
    if (rate != m_rate) {
        m_rate = rate;
        m_pos = tap_write_pos(h);
        result.rate_changed = true;
    }
    const std::int64_t w = tap_write_pos(h);
    // A writer that went backwards restarted: follow it from where it is.
    // The positions come from another process: the distance is taken modulo
    // 2^64 so that no pair of them overflows.
    const std::int64_t start = std::min(m_pos, w);
    const std::uint64_t limit = std::min<std::uint64_t>(max, kTapCapacity);
    // Keeps the newest samples: with the cursor at 1000, `w` at 41000 and a large `max`, the
    // distance of 40000 is cut to 32768 and reading starts at 8232.
    const std::uint64_t count = std::min(std::uint64_t(w) - std::uint64_t(start), limit);
    const std::uint64_t first = std::uint64_t(w) - count;
    out.reserve(out.size() + std::size_t(count));
    for (std::uint64_t i = 0; i < count; ++i) out.push_back(m_ring[(first + i) & kTapMask]);
    // Moves to `w` even when `max` cut the count, so what was left out is not delivered later.
    m_pos = w;
    result.count = count;
    return result;
}

std::uint32_t TapReader::sample_rate() const {
    const auto rate = std::int32_t(tap_rate_word(*m_header));
    return rate <= 0 ? 0 : std::uint32_t(rate);
}

// Leaves m_rate alone, so the next read still reports a rate change.
void TapReader::skip_to_latest() { m_pos = tap_write_pos(*m_header); }

}  // namespace tulmo::feed

#include "feed/feed.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/panic.h"

namespace tulmo::feed {

namespace {

constexpr std::string_view kHeaderInvalid =
    "paylaşımlı bölüm başlığı geçersiz (sürüm uyuşmazlığı?)";

base::Error map_error(const platform::ShmError& e) {
    return base::Error(fmt::format("mmap başarısız: {}", e.error.text()));
}

base::Error neither_error(const platform::ShmError& open, const platform::ShmError& create) {
    return base::Error(fmt::format(
        "paylaşımlı bölüm ne açılabildi ({}) ne oluşturulabildi ({}). APO henüz yüklenmemiş "
        "olabilir; ya bir uygulamada mikrofonu açın ya da /dev/shm klasörüne yazılabildiğini "
        "denetleyin.",
        open.error.text(), create.error.text()));
}

bool header_valid(MicFeedHeader& h) {
    return atomic_word(h.magic).load(std::memory_order_acquire) == kFeedMagic &&
           atomic_word(h.version).load(std::memory_order_acquire) == kFeedVersion &&
           atomic_word(h.capacity_frames).load(std::memory_order_acquire) == kFeedCapacityFrames &&
           atomic_word(h.slot_channels).load(std::memory_order_acquire) == kFeedSlotChannels;
}

// Every field but the magic first, each as a sequentially consistent
// exchange, so a reader that sees the magic sees the rest. mic_gain starts at
// 1.0: the core's creation leaves the microphone unchanged.
void initialise_header(MicFeedHeader& h) {
    atomic_word(h.capacity_frames).exchange(kFeedCapacityFrames);
    atomic_word(h.slot_channels).exchange(kFeedSlotChannels);
    atomic_word(h.version).exchange(kFeedVersion);
    atomic_word(h.feed_gain).exchange(1.0f);
    atomic_word(h.mic_gain).exchange(1.0f);
    atomic_word(h.magic).exchange(kFeedMagic);
}

// Frames the component has not consumed yet: a reader ahead of the writer
// counts as empty.
// The positions live in memory another process can write: the difference is
// taken modulo 2^64 so that no pair of them overflows.
std::uint32_t pending_frames(MicFeedHeader& h) {
    const std::int64_t w = atomic_word(h.write_pos).load(std::memory_order_relaxed);
    const std::int64_t r = atomic_word(h.read_pos).load(std::memory_order_acquire);
    const auto diff = std::int64_t(std::uint64_t(w) - std::uint64_t(r));
    return std::uint32_t(std::clamp<std::int64_t>(diff, 0, kFeedCapacityFrames));
}

}  // namespace

FeedSection::FeedSection(platform::SharedMemory memory, bool created_by_core)
    : m_memory(std::move(memory)),
      m_header(static_cast<MicFeedHeader*>(m_memory.data())),
      m_ring(reinterpret_cast<float*>(static_cast<char*>(m_memory.data()) + kFeedHeaderBytes)),
      m_created_by_core(created_by_core) {}

base::Result<FeedSection> feed_open_or_create() {
    bool created = false;
    auto memory = platform::SharedMemory::open(kFeedName, kFeedSectionBytes);
    if (!memory && memory.error().kind == platform::ShmFailure::Open) {
        const platform::ShmError open_error = memory.error();
        memory = platform::SharedMemory::create(kFeedName, kFeedSectionBytes);
        if (memory) {
            created = true;
        } else if (memory.error().kind == platform::ShmFailure::Open &&
                   memory.error().err == EEXIST) {
            // Another process created it between the two calls: open and
            // validate its section like any existing one.
            memory = platform::SharedMemory::open(kFeedName, kFeedSectionBytes);
            if (!memory && memory.error().kind == platform::ShmFailure::Open) {
                return base::fail(neither_error(open_error, memory.error()));
            }
        } else if (memory.error().kind == platform::ShmFailure::Open) {
            return base::fail(neither_error(open_error, memory.error()));
        }
    }
    if (!memory) {
        if (memory.error().kind == platform::ShmFailure::Map)
            return base::fail(map_error(memory.error()));
        // Another size is another layout (or a creator still sizing it).
        return base::fail(std::string(kHeaderInvalid));
    }
    FeedSection feed(std::move(*memory), created);
    if (created) initialise_header(*feed.header());
    if (!header_valid(*feed.header())) return base::fail(std::string(kHeaderInvalid));
    return feed;
}

std::uint32_t feed_write(FeedSection& feed, std::span<const float> samples,
                         std::uint32_t channels) {
    if (channels == 0) base::panic("kanal sayısı 0 olamaz");
    MicFeedHeader& h = *feed.header();
    const std::size_t offered = samples.size() / channels;
    const std::uint32_t free = kFeedCapacityFrames - pending_frames(h);
    const std::size_t n = std::min<std::size_t>(free, offered);
    const std::int64_t w = atomic_word(h.write_pos).load(std::memory_order_relaxed);
    const std::uint32_t copied = std::min(channels, kFeedSlotChannels);
    float* ring = feed.ring();
    // Unsigned, so that a negative position left in the section still picks
    // a slot inside the ring.
    std::size_t slot = std::size_t(std::uint64_t(w) % kFeedCapacityFrames);
    for (std::size_t j = 0; j < n; ++j) {
        float* frame = ring + slot * kFeedSlotChannels;
        const float* in = samples.data() + j * channels;
        // A whole frame of zeros (a fixed-size store), then the channels.
        std::fill_n(frame, kFeedSlotChannels, 0.0f);
        std::copy_n(in, copied, frame);
        if (++slot == kFeedCapacityFrames) slot = 0;
    }
    // Published after the frames, also when nothing fitted.
    atomic_word(h.write_pos).store(std::int64_t(std::uint64_t(w) + n), std::memory_order_release);
    return std::uint32_t(n);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> FeedSection::apo_format() const {
    const std::int32_t rate = atomic_word(m_header->apo_rate).load(std::memory_order_acquire);
    const std::uint32_t channels =
        atomic_word(m_header->apo_channels).load(std::memory_order_acquire);
    if (rate <= 0 || channels < 1 || channels > kFeedSlotChannels) return std::nullopt;
    return std::pair{std::uint32_t(rate), channels};
}

std::uint64_t FeedSection::apo_activity() const {
    return atomic_word(m_header->apo_calls).load(std::memory_order_acquire);
}

std::uint32_t FeedSection::buffered() const { return pending_frames(*m_header); }

std::uint32_t FeedSection::write(std::span<const float> samples, std::uint32_t channels) {
    return feed_write(*this, samples, channels);
}

void FeedSection::set_flag(std::uint32_t bit, bool on) {
    auto flags = atomic_word(m_header->flags);
    if (on) {
        flags.fetch_or(bit, std::memory_order_acq_rel);
    } else {
        flags.fetch_and(~bit, std::memory_order_acq_rel);
    }
}

void FeedSection::set_replace(bool on) { set_flag(kFlagReplace, on); }
void FeedSection::set_tap(bool on) { set_flag(kFlagTapWanted, on); }
void FeedSection::set_modifier(bool on) { set_flag(kFlagModifier, on); }
void FeedSection::clear_core_flags() { set_flag(kFlagsCoreOwned, false); }

void FeedSection::set_mic_gain(float gain) {
    // NaN fails both comparisons of clamp's contract; it leaves the
    // microphone unchanged.
    const float g = gain == gain ? std::clamp(gain, kMicGainMin, kMicGainMax) : kMicGainMin;
    atomic_word(m_header->mic_gain).store(g, std::memory_order_release);
}

std::uint32_t FeedSection::apo_status() const {
    return atomic_word(m_header->status).load(std::memory_order_acquire);
}

void FeedSection::heartbeat() {
    atomic_word(m_header->heartbeat).fetch_add(1, std::memory_order_acq_rel);
}

std::uint32_t FeedSection::starvation_count() const {
    return atomic_word(m_header->starvations).load(std::memory_order_acquire);
}

}  // namespace tulmo::feed

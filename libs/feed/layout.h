#pragma once

// The byte layout of the two sections shared between the core and the
// microphone component: the feed (audio the core sends to voice chat) and the
// tap (the raw microphone the component hands back). Both sides use these
// exact offsets; every field has one writer. Counters and positions are in
// host byte order and accessed through std::atomic_ref, since the other side
// is another process.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tulmo::feed {

// Section names (the platform layer adds its per-user prefix). The ".v1"
// suffix stays while the feed header's version is 2.
inline constexpr std::string_view kFeedName = "TulmoMicFeed.v1";
inline constexpr std::string_view kTapName = "TulmoMicTap.v1";

// A magic word is the four ASCII bytes of the name, byte 0 first, read as
// one little-endian 32-bit word.
constexpr std::uint32_t magic_word(const char (&text)[5]) {
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
           std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

inline constexpr std::uint32_t kFeedMagic = magic_word("TLMI");
inline constexpr std::uint32_t kFeedVersion = 2;
// Two seconds at 48000 Hz: far more than the ~30 ms the core keeps queued,
// so a component that stalls briefly never makes the core drop sound.
inline constexpr std::uint32_t kFeedCapacityFrames = 96000;
// Fixed 8-slot frames let either side address any frame without knowing the
// other side's channel count.
inline constexpr std::uint32_t kFeedSlotChannels = 8;
inline constexpr std::size_t kFeedHeaderBytes = 128;
inline constexpr std::size_t kFeedFrameBytes = kFeedSlotChannels * sizeof(float);
inline constexpr std::size_t kFeedSectionBytes =
    kFeedHeaderBytes + std::size_t(kFeedCapacityFrames) * kFeedFrameBytes;

// Bits of MicFeedHeader::flags (written by the core only).
inline constexpr std::uint32_t kFlagReplace = 1u << 0;
inline constexpr std::uint32_t kFlagTapWanted = 1u << 1;
inline constexpr std::uint32_t kFlagModifier = 1u << 2;
inline constexpr std::uint32_t kFlagsCoreOwned = kFlagReplace | kFlagTapWanted | kFlagModifier;

// Bit 0 of MicFeedHeader::status: a component of this version is attached.
inline constexpr std::uint32_t kStatusCanTap = 1u << 0;

inline constexpr float kMicGainMin = 1.0f;
inline constexpr float kMicGainMax = 16.0f;

inline constexpr std::uint32_t kTapMagic = magic_word("TLMT");
inline constexpr std::uint32_t kTapVersion = 1;
// A power of two, indexed with a mask; about 0.7 s at 48000 Hz.
inline constexpr std::uint32_t kTapCapacity = 32768;
inline constexpr std::size_t kTapHeaderBytes = 64;
inline constexpr std::size_t kTapSectionBytes =
    kTapHeaderBytes + std::size_t(kTapCapacity) * sizeof(float);

// The component stops tapping after this many processing calls that see the
// same heartbeat value.
inline constexpr std::uint32_t kHeartbeatStaleCalls = 30;

struct MicFeedHeader {
    std::uint32_t magic;            // creator, last
    std::uint32_t version;          // creator
    std::uint32_t capacity_frames;  // creator
    std::uint32_t slot_channels;    // creator
    std::int32_t apo_rate;          // component, on attach
    std::uint32_t apo_channels;     // component, on attach
    std::uint64_t attach_count;     // component
    std::uint64_t apo_calls;        // component, per call that reads the feed
    std::uint64_t frames_injected;  // component
    std::int64_t write_pos;         // core
    std::int64_t read_pos;          // component
    std::uint32_t flags;            // core
    float feed_gain;                // creator
    std::uint32_t apo_pid;          // component
    std::uint32_t underruns;        // component
    float mic_gain;                 // core
    std::uint32_t status;           // component
    std::uint64_t heartbeat;        // core
    std::uint32_t starvations;      // component
    std::uint8_t reserved[28];
};

static_assert(sizeof(MicFeedHeader) == kFeedHeaderBytes);
static_assert(offsetof(MicFeedHeader, apo_rate) == 16);
static_assert(offsetof(MicFeedHeader, attach_count) == 24);
static_assert(offsetof(MicFeedHeader, write_pos) == 48);
static_assert(offsetof(MicFeedHeader, read_pos) == 56);
static_assert(offsetof(MicFeedHeader, flags) == 64);
static_assert(offsetof(MicFeedHeader, feed_gain) == 68);
static_assert(offsetof(MicFeedHeader, apo_pid) == 72);
static_assert(offsetof(MicFeedHeader, mic_gain) == 80);
static_assert(offsetof(MicFeedHeader, status) == 84);
static_assert(offsetof(MicFeedHeader, heartbeat) == 88);
static_assert(offsetof(MicFeedHeader, starvations) == 96);
static_assert(offsetof(MicFeedHeader, reserved) == 100);

struct MicTapHeader {
    std::uint32_t magic;     // creator (the component), last
    std::uint32_t version;   // creator
    std::uint32_t capacity;  // creator
    std::uint32_t rate;      // owner, after its claim; read as signed
    std::int64_t write_pos;  // owner
    std::uint64_t owner;     // pid << 32 | instance number; 0 when free
    std::uint8_t reserved[32];
};

static_assert(sizeof(MicTapHeader) == kTapHeaderBytes);
static_assert(offsetof(MicTapHeader, write_pos) == 16);
static_assert(offsetof(MicTapHeader, owner) == 24);

}  // namespace tulmo::feed

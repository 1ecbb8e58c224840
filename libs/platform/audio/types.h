#pragma once

// Plain values of the audio layer: directions, roles, device states, stream
// formats and flags, and the error texts the layer's calls fail with.
//
// The layer is shaped like the endpoint interfaces its callers were written
// for (an enumerator of endpoints, shared-mode streams with a padding and a
// buffer, endpoint volume, per-application sessions, process loopback), so
// every value here has the meaning its counterpart there has. Streams always
// carry interleaved 32-bit float samples.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tulmo::platform::audio {

using base::Error;
using base::Result;
using base::Status;

// Data-flow direction of an endpoint.
enum class Flow : std::uint8_t { Render, Capture };

// Default-device roles. The sound servers here keep one default per
// direction; both roles answer it.
enum class Role : std::uint8_t { Console, Communications };

// Endpoint states, one bit each, so that enumeration takes a mask.
inline constexpr std::uint32_t kStateActive = 0x1;
inline constexpr std::uint32_t kStateDisabled = 0x2;
inline constexpr std::uint32_t kStateNotPresent = 0x4;
inline constexpr std::uint32_t kStateUnplugged = 0x8;
inline constexpr std::uint32_t kStateAll = 0xF;

// Stream format: 32-bit float interleaved samples.
struct WaveFormat {
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 2;

    std::uint32_t block_align() const { return channels * 4u; }
    std::uint32_t bytes_per_second() const { return sample_rate * block_align(); }
    bool operator==(const WaveFormat&) const = default;
};

// Stream flags of `AudioClient::initialize`.
inline constexpr std::uint32_t kStreamLoopback = 0x1;        // capture what a render endpoint plays
inline constexpr std::uint32_t kStreamEventCallback = 0x2;   // signal the event each period
inline constexpr std::uint32_t kStreamAutoConvertPcm = 0x4;  // convert to and from the mix format
inline constexpr std::uint32_t kStreamSrcDefaultQuality = 0x8;
// Render (our own flag): the padding also counts what the sound server holds
// of the stream beyond the endpoint buffer, so a caller that keeps the
// padding at the stream's latency keeps no more than that queued in all.
inline constexpr std::uint32_t kStreamServerPadding = 0x10;

// Buffer flags of render releases and capture packets.
inline constexpr std::uint32_t kBufferDataDiscontinuity = 0x1;
inline constexpr std::uint32_t kBufferSilent = 0x2;
// Render release (our own flag): the caller has nothing more to write for now
// (it may release 0 frames with it). The stream running dry after these
// frames is the caller's pause, not an underrun; the next release that
// queues frames without the flag ends the pause.
inline constexpr std::uint32_t kBufferEndOfData = 0x4;

// 100-nanosecond units per millisecond (buffer durations and latencies are
// counted in 100 ns, as the callers' formulas expect).
inline constexpr std::int64_t kHnsPerMs = 10'000;

// Errors of the layer's calls. Each text names the failure the way the
// callers' logs show it, with the code the original interface used, so a
// log line reads the same on every platform.
enum class AudioErrc : std::uint8_t {
    NotFound,            // no such endpoint or no default
    DeviceInvalidated,   // the endpoint went away or stopped being usable
    NotInitialized,      // call before initialize
    AlreadyInitialized,  // second initialize
    WrongEndpointType,   // loopback on a capture endpoint, render client of a capture stream, ...
    BufferTooLarge,      // get_buffer asked for more than is free
    OutOfOrder,          // get/release out of order
    UnsupportedFormat,   // format differs from the mix format without conversion
    InvalidSize,         // release of more frames than were got
    EventHandleNotSet,   // event-driven stream started without an event
    ServiceNotRunning,   // no sound server
    InvalidArg,
    NotRunning,  // stop of a stream that was not started
    Failed,      // anything else (the cause says what)
};

std::string_view audio_errc_text(AudioErrc code);
Error audio_error(AudioErrc code);
Error audio_error(AudioErrc code, std::string cause);

// The error of a fault injected by the virtual backend.
inline constexpr std::string_view kInjectedFaultText = "enjekte edilmiş hata";

// The names of the system's virtual microphone devices: a null sink that the
// core renders into and a remapped source over its monitor that voice-chat
// programs record from (created and removed by tulmo-helper).
inline constexpr std::string_view kVirtualMicSinkName = "tulmo_mic_sink";
inline constexpr std::string_view kVirtualMicSinkDescription = "Tulmo Mikrofon Girişi";
inline constexpr std::string_view kVirtualMicSourceName = "tulmo_mic";
inline constexpr std::string_view kVirtualMicSourceDescription = "Tulmo Mikrofon";

}  // namespace tulmo::platform::audio

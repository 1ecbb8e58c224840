#pragma once

// The capture side of the recorder: the thread "tulmo-record" a Recorder
// starts, the loop it runs, and the opening of the five kinds of source over
// the audio layer. The loop survives device loss (reopening every 500 ms,
// silence for the gap), follows the default device, follows a target
// application that closes or restarts, and keeps the replay buffer on real
// time while a loopback source delivers nothing because nothing plays.
//
// Threads: everything here runs on "tulmo-record" or, for "both", on its
// side threads "tulmo-record-Speaker" and "tulmo-record-Mic". Each thread
// touches only the RecorderShared and stop flag it was started with, and
// keeps time by the audio backend's clock (so tests can drive it).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "platform/audio/backend.h"

#include "audio/app_capture.h"
#include "audio/record.h"

namespace tulmo::core {

// An opened source, started.
struct CaptureSource {
    std::string name;  // friendly name, application name or "Her şey ({} hariç)"
    std::unique_ptr<platform::audio::AudioClient> audio_client;
    platform::audio::CaptureClient* capture_client = nullptr;  // lives as long as the client
    std::uint32_t rate = 0;
    // The endpoint id; "pid:{}" for an application; "fallback:" plus the
    // output endpoint's id while "all_except" records the headphones.
    std::optional<std::string> id;
};

// Why a source could not be opened or read.
struct CaptureFailure {
    base::Error error;
    std::optional<AppNotRunning> app;  // set: the target application is not running

    CaptureFailure(base::Error e) : error(std::move(e)) {}  // NOLINT: errors convert
    explicit CaptureFailure(AppNotRunning a) : error(a.text()), app(std::move(a)) {}
};

std::expected<CaptureSource, CaptureFailure> open_capture_source(
    RecordSource source, const std::optional<std::string>& device);

// The id of the default capture (true) or render (false) endpoint; nothing
// when any step fails.
std::optional<std::string> default_endpoint_id(bool capture);

// The running process of an application by its executable name; nothing
// when none runs or the processes cannot be listed.
std::optional<std::uint32_t> find_app_process(std::string_view exe_name);

// A process-loopback capture client (not yet initialised) for the process
// tree of `pid`, or for everything but it.
base::Result<std::unique_ptr<platform::audio::AudioClient>> capture_app_audio(std::uint32_t pid,
                                                                              bool include_tree);

// One pass's captured stereo `chunk` at `rate`: its peak into `peak`, then
// the replay ring and the recording in progress (each under its short lock,
// which only the recorder's readers share).
void record_capture_block(RecorderShared& sh, std::span<const float> chunk, std::uint32_t rate,
                          float& peak);

// Captures `source` into `shared` until `stop` is set (success) or it gives
// up (the error).
base::Status recorder_capture_loop(RecorderShared& shared, const std::atomic<bool>& stop,
                                   RecordSource source, const std::optional<std::string>& device);

// The body of "tulmo-record".
void recorder_thread_main(CaptureThreadArgs args);

// How production recorders capture: the backend's clock and the body above.
CaptureRuntime capture_runtime();

// The body of "tulmo-mt-prime": a 300 ms microphone recording on a
// throwaway recorder, cancelled, so that the first real push-to-talk
// recording finds the device warm.
void record_timed_probe();

}  // namespace tulmo::core

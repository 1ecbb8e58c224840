#pragma once

// The endpoint operations of the routes that capture the microphone
// themselves (safe mode's virtual cable, and the virtual microphone of mode
// "apo" on this platform): finding the render endpoint, choosing the real
// microphone, opening a capture stream on it, and an endpoint's id and name.
//
// Threads: the microphone route thread and the watcher; the voice changer's
// microphone lab uses `pick_mic_device` and `init_mic_client` as well.

#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "platform/audio/backend.h"

namespace tulmo::core {

namespace audio = platform::audio;

// The one stream format of these routes: float stereo at 48000 Hz, shared
// mode with conversion by the sound server. The voice's output asks the
// server for 20 ms, more than the route keeps queued in all (its level,
// see VoiceLevel): the server then always asks for more than the route
// has, so each packet goes to the server as soon as it is written instead
// of waiting in the endpoint buffer for the server's next request, and a
// late request no longer starves a level that had the packets in hand.
// The microphone asks for 2.5 ms, the size of the
// packets it delivers, so a packet waits no longer than that for the route.
// The sounds' own stream asks for 20 ms: its first block plays as soon as the
// server has it whatever the buffer, and a longer one keeps a sound whole
// on a busy machine.
inline constexpr std::uint32_t kCableRate = 48000;
inline constexpr std::int64_t kCableBufferHns = 20 * audio::kHnsPerMs;
inline constexpr std::int64_t kMicCaptureHns = 25 * audio::kHnsPerMs / 10;
inline constexpr std::int64_t kSoundsBufferHns = 20 * audio::kHnsPerMs;

// The name looked for: TULMO_CABLE_RENDER when it is set and valid UTF-8,
// else "CABLE Input".
std::string cable_render_name();

// The first active render endpoint whose friendly name contains the cable's
// name, both in lower case.
std::optional<audio::EndpointPtr> find_cable_render_endpoint(audio::DeviceEnumerator& e);

// The first active render endpoint that is the virtual microphone's sink.
std::optional<audio::EndpointPtr> find_virtual_mic_sink(audio::DeviceEnumerator& e);

// A route's output: the cable (safe mode) or the virtual microphone's sink.
std::optional<audio::EndpointPtr> find_route_output(audio::DeviceEnumerator& e, bool cable);

// The microphone to capture: the endpoint with `id` when given, present,
// active and not a cable; else the default capture endpoint when active and
// not a cable; else the first active capture endpoint that is not a cable.
// The virtual microphone's own source is never chosen: capturing it would
// feed the route its own output.
std::optional<audio::EndpointPtr> pick_mic_device(audio::DeviceEnumerator& e,
                                                  const std::optional<std::string>& id);

base::Result<std::string> endpoint_id(audio::Endpoint& endpoint);
base::Result<std::string> endpoint_friendly_name(audio::Endpoint& endpoint);

// A started capture stream on the microphone.
struct MicCapture {
    std::string name;
    std::unique_ptr<audio::AudioClient> client;
    audio::CaptureClient* capture = nullptr;
};

// Initialises a capture stream in the routes' format and starts it: polled,
// or signalling `event` whenever a packet arrives when one is given. An
// initialisation failure carries the context "mikrofon IAudioClient::Initialize".
base::Result<MicCapture> init_mic_client(audio::Endpoint& endpoint,
                                         std::shared_ptr<audio::StreamEvent> event = nullptr);
// `init_mic_client`, then lets go of the caller's endpoint in every case.
base::Result<MicCapture> open_mic_capture(audio::EndpointPtr endpoint,
                                          std::shared_ptr<audio::StreamEvent> event = nullptr);

}  // namespace tulmo::core

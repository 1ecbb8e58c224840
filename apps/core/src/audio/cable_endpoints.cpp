/*
 * Finds the endpoints a microphone route plays to and records from, and opens the recording
 * stream. The searches treat a failed query as no match and end in nullopt, while opening a stream
 * passes its errors on to the caller. Name and state checks are shared, so an explicit choice, the
 * default and the fallback microphone meet the same conditions.
 */
#include "audio/cable_endpoints.h"

#include "base/folders.h"
#include "base/unicode.h"
#include "platform/virtual_mic.h"

#include "audio/cable_queue.h"

namespace tulmo::core {

namespace {

std::string name_or_empty(audio::Endpoint& e) { return e.friendly_name().value_or(""); }

// A state that cannot be read counts as not active.
bool is_active(audio::Endpoint& e) {
    auto state = e.state();
    return state && (*state & audio::kStateActive) != 0;
}

// A capture endpoint the routes may record from.
bool usable_mic(audio::Endpoint& e) {
    if (e.flow() != audio::Flow::Capture || !is_active(e)) return false;
    const std::string name = name_or_empty(e);
    if (is_virtual_cable_name(name)) return false;
    auto id = e.id();
    // When the id cannot be read, an empty one is passed and the name still takes part in the
    // decision.
    return !platform::is_virtual_mic_source(id ? *id : std::string(), name);
}

}  // namespace

std::string cable_render_name() {
    if (auto v = base::env_var("TULMO_CABLE_RENDER"); v && base::valid_utf8(*v)) return *v;
    return "CABLE Input";
}

std::optional<audio::EndpointPtr> find_cable_render_endpoint(audio::DeviceEnumerator& e) {
    const std::string wanted = base::to_lower(cable_render_name());
    auto endpoints = e.enum_endpoints(audio::Flow::Render, audio::kStateActive);
    if (!endpoints) return std::nullopt;
    for (auto& ep : *endpoints) {
        // Both sides are lowered, so "cable input (VB-Audio Virtual Cable)" is found for the
        // default "CABLE Input".
        if (base::to_lower(name_or_empty(*ep)).find(wanted) != std::string::npos) return ep;
    }
    return std::nullopt;
}

std::optional<audio::EndpointPtr> find_virtual_mic_sink(audio::DeviceEnumerator& e) {
    auto endpoints = e.enum_endpoints(audio::Flow::Render, audio::kStateActive);
    if (!endpoints) return std::nullopt;
    for (auto& ep : *endpoints) {
        auto id = ep->id();
        // Either the id or the description can identify the sink, so an endpoint whose id cannot
        // be read is still considered by name.
        if (platform::is_virtual_mic_sink(id ? *id : std::string(), name_or_empty(*ep))) return ep;
    }
    return std::nullopt;
}

std::optional<audio::EndpointPtr> pick_mic_device(audio::DeviceEnumerator& e,
                                                  const std::optional<std::string>& id) {
    if (id) {
        // A lookup by id does not filter, so the endpoint may be unplugged or a cable. Any failure
        // here falls through to the default instead of ending the search.
        if (auto chosen = e.get_device(*id); chosen && usable_mic(**chosen)) return *chosen;
    }
    if (auto def = e.default_endpoint(audio::Flow::Capture, audio::Role::Console);
        def && usable_mic(**def)) {
        return *def;
    }
    auto endpoints = e.enum_endpoints(audio::Flow::Capture, audio::kStateActive);
    if (!endpoints) return std::nullopt;
    for (auto& ep : *endpoints) {
        // The list is already limited to active capture endpoints, but it can still contain cables
        // and the virtual microphone's source.
        if (usable_mic(*ep)) return ep;
    }
    return std::nullopt;
}

std::optional<audio::EndpointPtr> find_route_output(audio::DeviceEnumerator& e, bool cable) {
    return cable ? find_cable_render_endpoint(e) : find_virtual_mic_sink(e);
}

base::Result<std::string> endpoint_id(audio::Endpoint& endpoint) { return endpoint.id(); }

base::Result<std::string> endpoint_friendly_name(audio::Endpoint& endpoint) {
    return endpoint.friendly_name();
}

// The order matters: the client is initialised, then given its event, then asked for its capture
// side, and started last. An error at any of these steps ends the call.
base::Result<MicCapture> init_mic_client(audio::Endpoint& endpoint,
                                         std::shared_ptr<audio::StreamEvent> event) {
    MicCapture mic;
    mic.client = TULMO_TRY(endpoint.activate_audio_client());
    // The callback flag and the event handle go together: the flag is set here only when an event
    // is given, and the handle follows after initialisation. The buffer asked for is 2.5 ms, which
    // is 120 frames at 48000 Hz.
    const std::uint32_t flags = audio::kStreamAutoConvertPcm | audio::kStreamSrcDefaultQuality |
                                (event ? audio::kStreamEventCallback : 0u);
    if (auto st = mic.client->initialize(flags, kMicCaptureHns, audio::WaveFormat{kCableRate, 2});
        !st) {
        return base::fail(st.error().context("mikrofon IAudioClient::Initialize"));
    }
    if (event) TULMO_CHECK(mic.client->set_event_handle(std::move(event)));
    mic.capture = TULMO_TRY(mic.client->capture_client());
    TULMO_CHECK(mic.client->start());
    // A missing name does not fail the capture: the id takes its place, and "?" when that cannot
    // be read either.
    auto name = endpoint.friendly_name();
    mic.name = name ? *name : endpoint.id().value_or("?");
    return mic;
}

base::Result<MicCapture> open_mic_capture(audio::EndpointPtr endpoint,
                                          std::shared_ptr<audio::StreamEvent> event) {
    auto mic = init_mic_client(*endpoint, std::move(event));
    // This releases the function's own reference; a caller that passed a copy still holds its own.
    endpoint.reset();
    return mic;
}

}  // namespace tulmo::core

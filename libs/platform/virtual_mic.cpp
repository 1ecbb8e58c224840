#include "platform/virtual_mic.h"

#include "platform/audio/ids.h"

namespace tulmo::platform {

namespace {

// The PulseAudio backend keys a sink's id on "sink:<name>" and a source's on
// "source:<name>".
std::string pulse_id(audio::Flow flow, std::string_view name) {
    return audio::make_endpoint_id(
        flow, std::string(flow == audio::Flow::Render ? "sink:" : "source:") + std::string(name));
}

}  // namespace

std::string virtual_mic_sink_id() { return pulse_id(audio::Flow::Render, kVirtualMicSinkName); }

std::string virtual_mic_source_id() {
    return pulse_id(audio::Flow::Capture, kVirtualMicSourceName);
}

bool is_virtual_mic_sink(std::string_view endpoint_id, std::string_view friendly_name) {
    return endpoint_id == virtual_mic_sink_id() || friendly_name == kVirtualMicSinkDescription;
}

bool is_virtual_mic_source(std::string_view endpoint_id, std::string_view friendly_name) {
    return endpoint_id == virtual_mic_source_id() || friendly_name == kVirtualMicSourceDescription;
}

bool virtual_mic_source_stale(bool sink_present, std::string_view master_device) {
    return !sink_present || (!master_device.empty() &&
                             master_device != std::string(kVirtualMicSinkName) + ".monitor");
}

VirtualMicPresence virtual_mic_presence(const audio::ServerConfig& config) {
    VirtualMicPresence p;
    for (const auto& d : config.sinks) p.sink = p.sink || d.name == kVirtualMicSinkName;
    for (const auto& d : config.sources) {
        if (d.name != kVirtualMicSourceName) continue;
        p.source = true;
        p.source_stale = virtual_mic_source_stale(p.sink, d.master_device);
    }
    return p;
}

}  // namespace tulmo::platform

#pragma once

// Streams of the PulseAudio backend: endpoint streams (playback to a sink,
// recording from a source or from a sink's monitor for loopback) and process
// loopback captures.

#include <memory>

#include "platform/audio/backend.h"
#include "platform/audio/pulse_link.h"

namespace tulmo::platform::audio {

std::unique_ptr<AudioClient> make_pulse_stream(const PulseDevice& device);
Result<std::unique_ptr<AudioClient>> make_pulse_process_loopback(std::uint32_t pid,
                                                                 bool include_tree);

}  // namespace tulmo::platform::audio

#pragma once

// The PulseAudio backend (libpulse, which also speaks to PipeWire through
// pipewire-pulse).
//
// Mapping: sinks are render endpoints, sources capture endpoints (monitor
// sources are left out of the capture list; they serve loopback of their
// sink). Sink-inputs and source-outputs, grouped per process and device, are
// the sessions; their volume scalar is the linear gain (pa_sw_volume_to_linear).
// An endpoint's master scalar is the server's volume slider (PA_VOLUME_NORM =
// 1.0). Process loopback records the sink-inputs of the process tree (or of
// everything else) through monitor streams.
//
// The connection is made on first use and remade after it breaks; the core
// never autospawns a server and never loads modules into it. Without a server
// every enumeration is empty and every default lookup fails with "ses
// sunucusuna bağlanılamadı" and the server's reason.

#include <memory>

#include "platform/audio/backend.h"

namespace tulmo::platform::audio {

std::shared_ptr<Backend> make_pulse_backend();

}  // namespace tulmo::platform::audio

#pragma once

// The virtual microphone's two devices in the user's sound server: a null
// sink the core renders into and a source remapped over its monitor.

#include <optional>
#include <string>

#include "base/error.h"
#include "platform/audio/modules/pulse_modules.h"

#include "state.h"

namespace tulmo::helper {

struct DeviceProbe {
    std::optional<platform::audio::PulseNamedDevice> sink;
    std::optional<platform::audio::PulseNamedDevice> source;
    // The source stands on something other than our sink's monitor.
    bool source_stale = false;
};

// The server's kind (the test hook TULMO_TEST_SERVER_KIND=pipewire, in a
// build with test hooks, makes it PipeWire).
base::Result<ServerKind> server_kind();

base::Result<DeviceProbe> probe_devices();

struct EnsureOutcome {
    bool sink_was_there = false;
    bool source_was_there = false;
};

// Loads whichever device is missing, after unloading a stale source (never a
// second copy), then puts back the server's default sink or source when
// loading made one of ours the default.
base::Result<EnsureOutcome> ensure_devices();

// Unloads the two devices' modules (found by the devices' names). Devices
// that are not there are no error.
base::Status remove_devices();

}  // namespace tulmo::helper

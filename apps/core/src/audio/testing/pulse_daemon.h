#pragma once

// The core unit tests' private PulseAudio daemon: the one header-only
// implementation in libs/platform/audio/testing/pulse_daemon.h, which the
// end-to-end tests' support uses as well.

#include "platform/audio/testing/pulse_daemon.h"

namespace tulmo::core::testing {

using platform::audio::testing::PulseDaemon;
using platform::audio::testing::PulseTestDevices;

}  // namespace tulmo::core::testing

#pragma once

// The end-to-end tests' private PulseAudio daemon. The implementation is the
// header-only one the unit tests use too
// (libs/platform/audio/testing/pulse_daemon.h); this adds what a test needs
// to point a tulmo-core child at it.

#include <string>
#include <vector>

#include "platform/audio/testing/pulse_daemon.h"

namespace tulmo::testsupport {

using platform::audio::testing::PulseDaemon;
using platform::audio::testing::PulseTestDevices;

// Environment entries for a tulmo-core child that should play on the daemon:
// its server, and the real backend (a forced virtual backend cleared).
std::vector<std::string> core_audio_env(const PulseDaemon& daemon);

}  // namespace tulmo::testsupport

#pragma once

// The check pass over the shared Controller: the snapshot under the lock,
// the probes after it is released. None of the callers may hold the lock.

#include "controller/controller.h"
#include "doctor/health_checks.h"
#include "doctor/health_probes.h"

namespace tulmo::core {

// Copies what the pass needs (the library listing and quick check, the
// status, the settings, the paused flag, the voice and route state bytes).
HealthSnapshot take_health_snapshot(ControllerGuard& c);

// One pass with the running system's probes, or with the ones given.
HealthReport run_health_checks(const ControllerHandle& state);
HealthReport run_health_checks(const ControllerHandle& state, HealthProbes& probes);

}  // namespace tulmo::core

#pragma once

// The devices "status" names, kept: the microphone of the headset that plays
// the default output (with someone recording from it) and the capture
// endpoint the status shows with its level. A watcher thread
// "tulmo-dev-state" scans them again whenever the backend tells of a device
// or recording change (the sound server's events), and every few seconds
// besides, so that a status call under load answers from memory instead of
// walking the server's devices twice.
//
// A change told after the last scan makes the kept answer stale: a call
// then scans itself (as every call did before), so an answer is never older
// than a change the backend has told of. So does a call before the first
// scan, after a failed one, and after the backend was replaced.
//
// Any thread. The watcher starts with the first call and is never stopped.

#include <optional>
#include <string>

namespace tulmo::core {

struct StatusDevices {
    std::optional<std::string> headset_mic;  // the headset microphone in use, by name
    std::optional<std::string> mic_device;   // the status's capture endpoint id
    std::optional<float> mic_level;
    bool operator==(const StatusDevices&) const = default;
};

// The devices as the last scan found them, or a fresh scan when that one is
// stale.
StatusDevices status_devices();

// A scan now (what a stale answer is replaced by).
StatusDevices scan_status_devices(bool* ok = nullptr);

}  // namespace tulmo::core

#pragma once

// The core's window on the audio endpoints and on the microphone component:
// output and capture device lists with their default markers, microphone
// levels and users, playing applications, the microphone of the headset that
// plays the default output, the feed component's registration and DLL, the
// helper's status report, and one string value of the machine registry.
//
// Nothing is kept between calls except the last diagnosis text: every call
// enumerates afresh. Every operation may run on any thread, also at the same
// time as another. Errors carry the audio layer's error and its code.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/quit_flag.h"

#include "audio/device_policy.h"
#include "protocol/audio_records.h"

namespace tulmo::core {

// The microphone of the headset that holds the default output device, and
// the process ids of everything recording from it (in session order).
struct OutputDeviceMic {
    std::string name;  // empty when unreadable
    std::vector<std::uint32_t> pids;
};

// The feed component's CLSID and the effect-slot property set.
inline constexpr std::string_view kFeedClsid = "{439646CB-D9EB-478C-A981-2E3649A5CEDB}";
inline constexpr std::string_view kFxPropertySet = "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d}";
// The slots tried, in order: endpoint effect, composite endpoint effect,
// mode effect, composite mode effect.
inline constexpr int kFxSlots[] = {7, 15, 6, 14};
// The helper program, beside the running core.
inline constexpr std::string_view kHelperProgram = "tulmo-helper";

base::Result<std::vector<OutputDeviceInfo>> list_output_devices();
base::Result<std::vector<DeviceInfo>> scan_mic_endpoints(bool with_usage);
// Executable names of the applications with an active session on any active
// render endpoint, without the core's own, unknown ones and the system's own
// programs, each once, sorted by their lowercased form.
base::Result<std::vector<std::string>> list_playing_apps();
base::Result<std::optional<OutputDeviceMic>> find_output_device_mic();
// Sets a capture or render endpoint's level (clamped to 0..1, NaN passed on),
// unmutes it, and answers the level read back.
base::Result<float> set_endpoint_volume(std::string_view endpoint_id, float level);

// Whether the feed component's CLSID stands in one of the endpoint's effect
// slots (registry values under its FxProperties key).
bool endpoint_has_feed(std::string_view endpoint_id);

std::optional<std::string> apo_registered_dll_path();
bool apo_dll_present();
bool apo_dll_missing();

// Runs the helper with "status" and answers the JSON value it printed. The
// run gives up (and kills the helper's process group) after
// kHelperStatusTimeoutMs, beyond kHelperStatusMaxOutput bytes of output, or
// once the stop flag handed down by start-up is set; each is a failed run.
// The first time-out of the process is logged. Test hook:
// TULMO_TEST_HELPER_PROGRAM names the program to run instead.
inline constexpr std::int64_t kHelperStatusTimeoutMs = 10'000;
inline constexpr std::size_t kHelperStatusMaxOutput = 1 << 20;
std::optional<base::Json> run_helper_status();
std::optional<base::Json> run_helper_status_at(const std::filesystem::path& helper);
// The helper's output as the core reads it: invalid UTF-8 replaced, text
// before the first "{" skipped, one JSON value followed only by blanks.
std::optional<base::Json> parse_helper_status_output(std::string_view bytes);
// The core's quit flag, for the helper runs to give up on at shutdown.
void set_helper_run_stop(base::QuitFlag quit);

// One string value under HKEY_LOCAL_MACHINE (empty value name: the default
// value): a string's text, or a string list's entries joined by ";".
std::optional<std::string> read_registry_string(std::string_view key, std::string_view value_name);

// The text of the last microphone diagnosis that was logged, held under its
// lock for as long as the guard lives.
struct DiagnosisLog {
    std::unique_lock<std::mutex> lock;
    std::string& text;
};
DiagnosisLog last_diagnosis_log();

}  // namespace tulmo::core

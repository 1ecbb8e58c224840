#pragma once

// The Controller's side of recording: starting and cancelling a recording on
// the main recorder, saving it (or the last seconds of its replay buffer) as
// a library sound with origin "record" (a WAV file in the data folder's
// "recordings", imported, named and filed; a "both" recording also keeps its
// output and microphone tracks as two layers), the background grab of the
// grab hotkey, and the push-to-talk capture's level.
//
// begin_recording, save_recording, abort_recording and recording_level run
// under the Controller lock; save_grab takes and releases it itself.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/audio.h"

#include "controller/controller.h"
#include "protocol/results_library.h"
#include "store/records.h"

namespace tulmo::core {

// The capture target of `record_source`: the application for "app", the
// application left out for "all_except" ("Discord.exe" when unset), the
// device id otherwise.
std::optional<std::string> recording_target(const Settings& s);

// "record.start": starts a recording, publishes "record" and answers the
// status.
CommandResult<RecordingStatus> begin_recording(ControllerGuard& c);

// "record.save": the running recording (or, with `grab_secs`, the replay
// buffer's last seconds) as a new sound, then "record" published.
CommandResult<Sound> save_recording(ControllerGuard& c, const std::optional<std::string>& name,
                                    std::optional<std::int64_t> category_id,
                                    std::optional<std::uint32_t> grab_secs);

// "record.cancel": drops the recording in progress; never fails.
RecordingStatus abort_recording(ControllerGuard& c);

// The body of "tulmo-grab": saves the replay buffer's last
// `capture_buffer_secs` seconds, then reports through the log ("yakala: …")
// and the events library_changed and "grabbed".
CommandResult<Sound> save_grab(const ControllerHandle& state);

// The push-to-talk capture's level while a hold is in progress.
std::optional<float> recording_level(ControllerGuard& c, bool hold_in_progress);

// What import_files_locked did: the sounds (in path order) and the paths
// that failed with their messages.
struct LockedImport {
    std::vector<Sound> imported;
    std::vector<std::pair<std::string, std::string>> failed;
};
// Imports files while the caller holds the lock; each new sound's clip goes
// into the cache.
LockedImport import_files_locked(ControllerGuard& c,
                                 const std::vector<std::filesystem::path>& paths);

// A recording's sound name: trimmed, control characters dropped, at most 80
// characters; the default name when nothing is left.
std::string recording_name(const std::optional<std::string>& requested, std::int64_t unix_seconds);
// "Kayıt HH.MM" in local time.
std::string default_recording_name(std::int64_t unix_seconds);

// The frames a save keeps: the audible part with 120 ms of margin when
// trimming, else all of them.
std::pair<std::size_t, std::size_t> kept_frames(const engine::DecodedAudio& mix, bool trim);
// The frames [first, end) of the audio, each end clamped to its length.
engine::DecodedAudio cut_frames(const engine::DecodedAudio& audio, std::size_t first,
                                std::size_t end);

}  // namespace tulmo::core

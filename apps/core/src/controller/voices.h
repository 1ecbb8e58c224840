#pragma once

// Voice control and the now-playing questions. The Controller never hears
// back from the mixers which voices ended: it predicts each voice's end from
// its clip length when it starts and keeps the prediction current on seek,
// pause and resume. A voice is audible while its deadline lies ahead and it
// is not paused.
//
// Every mixer command here goes to the microphone ring first, then to the
// speaker ring, whatever the voice's target (a mixer ignores a voice it does
// not have). All functions need the Controller lock.

#include <cstdint>
#include <optional>
#include <string>

#include "controller/controller.h"

namespace tulmo::core {

// A pause keeps the voice's deadline this far ahead, so that a paused voice
// never counts as ended; after that long it does, and reap_voices also ends
// it in the mixers (a parked voice would otherwise hold its clip and a voice
// slot there for the rest of the run).
inline constexpr auto kPausedVoiceHorizon = std::chrono::hours(24);
// The deadline of a looped voice, which plays until stopped.
inline constexpr auto kLoopedVoiceHorizon = std::chrono::hours(24 * 7);
// A seek never lands in the last 50 ms of a clip.
inline constexpr std::uint64_t kSeekTailFrames = 2400;

// "bu ses artık çalmıyor": the voice ended, was never started or has no clip.
inline constexpr std::string_view kVoiceNotPlaying = "bu ses artık çalmıyor";

// The seek of seek_voice without its events (also used for a play's start
// position): the position applied, in whole milliseconds.
CommandResult<std::uint64_t> push_seek_command(ControllerGuard& c, std::uint64_t voice,
                                               std::uint64_t ms);
// Seeks and publishes voice_seeked (and voice_paused for a paused voice).
CommandResult<std::uint64_t> seek_voice(ControllerGuard& c, std::uint64_t voice, std::uint64_t ms);
// Fades the voice out in both mixers; an unknown id succeeds too.
CommandStatus stop_voice(ControllerGuard& c, std::uint64_t voice);
// Pauses (true) or resumes (false); the paused state afterwards.
CommandResult<bool> pause_voice(ControllerGuard& c, std::uint64_t voice, bool wanted);
// Pauses or resumes the most recently started live voice ("çalan ses yok").
CommandResult<bool> toggle_pause_latest(ControllerGuard& c);
// The sound a random play picks: any library sound whose file is there, the
// last played one only when it is the only one; nothing in an empty library.
CommandResult<std::optional<std::int64_t>> pick_random_sound(ControllerGuard& c);
// Plays a random playable sound, not the last one played unless it is the
// only one; with none, nothing.
CommandStatus play_random_sound(ControllerGuard& c);
// Raises both mixers' stop epochs (no ring space needed), forgets every
// voice, wakes the ducking and publishes all_stopped. Cannot fail.
void stop_all_voices(ControllerGuard& c);
// Housekeeping every 250 ms: the recorder's periodic step, the clips the
// mixers handed back, and the voices that ended.
void reap_voices(ControllerGuard& c);

std::size_t count_audible_voices(ControllerGuard& c, Instant now);
bool any_voice_playing(ControllerGuard& c);
bool any_voice_paused(ControllerGuard& c);
// The gain for other applications while something is audible, after the
// setting duck_others; none when nothing is or the setting is "off".
std::optional<float> duck_level_while_playing(ControllerGuard& c);

struct PresenceSnapshot {
    std::optional<std::string> last_sound_name;
    std::uint64_t sound_count = 0;
    std::uint64_t hotkey_count = 0;
    bool presence_enabled = false;
    bool audible = false;
};
PresenceSnapshot presence_snapshot(ControllerGuard& c);

// Sends the ducking thread its wake-up, when it runs.
void wake_ducking(Controller& c);
// Whole milliseconds of a clip of `frames` stereo frames at 48000 Hz.
std::uint64_t frames_to_ms(std::uint64_t frames);

}  // namespace tulmo::core

/*
 * Seeks, pauses, stops and counts voices by sending commands to two mixers and keeping the
 * Controller's per-voice tables in step with them. Seek, pause and stop push to the rings first,
 * and change the tables and publish their event only when both took the command, so an error
 * leaves the tables as they were. voice_deadlines leads the other tables: a voice whose deadline
 * lies ahead is alive, and paused_voices adds how many milliseconds a resume has to restore. Clip,
 * sound and loop entries of a voice that ended or was stopped stay behind until reap_voices
 * removes them.
 */
#include "controller/voices.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "controller/play.h"
#include "controller/translator_hold.h"
#include "protocol/events.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace {

using std::chrono::milliseconds;

constexpr std::uint64_t kFramesPerMs = engine::kMixRate / 1000;

std::uint64_t whole_ms(Instant from, Instant to) {
    // Without this guard a time already passed would turn into a huge unsigned number. The cast
    // below drops what is less than a millisecond, so 1.9 ms gives 1.
    if (to <= from) return 0;
    return std::uint64_t(std::chrono::duration_cast<milliseconds>(to - from).count());
}

// A deadline equal to now counts as ended, matching the <= in forget_ended_voices. Paused voices
// pass too, since pause_voice moves their deadline ahead.
bool alive(const Controller& c, std::uint64_t voice, Instant now) {
    auto it = c.voice_deadlines.find(voice);
    return it != c.voice_deadlines.end() && it->second > now;
}

std::uint64_t clip_length_ms(const Controller& c, std::uint64_t voice) {
    auto it = c.voice_clips.find(voice);
    return it == c.voice_clips.end() ? 0 : frames_to_ms(it->second.frames);
}

// Where the voice stands, from its length and what is left.
std::int64_t offset_of(std::uint64_t length, std::uint64_t remaining, bool looped) {
    // More can be left than the clip is long while a lead is still ahead; that counts as the
    // start, and the unsigned subtraction below cannot wrap. With a length of 1000 ms and 700 left
    // the offset is 300.
    if (looped || remaining >= length) return 0;
    return std::int64_t(length - remaining);
}

// Microphone ring first, then the speaker's; a full one stops the rest.
CommandStatus push_both(Controller& c, const engine::MixerCommand& command) {
    if (!c.mic_mixer.push(command)) return std::unexpected(CommandError::queue_full());
    if (!c.speaker_mixer.push(command)) return std::unexpected(CommandError::queue_full());
    return {};
}

// Drops only the deadlines. The other entries wait for reap_voices, so a clip or pause entry alone
// does not prove that a voice is alive.
void forget_ended_voices(Controller& c, Instant now) {
    std::erase_if(c.voice_deadlines, [now](const auto& entry) { return entry.second <= now; });
}

}  // namespace

std::uint64_t frames_to_ms(std::uint64_t frames) { return frames * 1000 / engine::kMixRate; }

void wake_ducking(Controller& c) {
    if (c.duck_wake) c.duck_wake->send();
}

CommandResult<std::uint64_t> push_seek_command(ControllerGuard& c, std::uint64_t voice,
                                               std::uint64_t ms) {
    const Instant now = c->now();
    auto clip = c->voice_clips.find(voice);
    // A clip can outlast its voice until the next reap, so the deadline is checked as well.
    if (!alive(*c, voice, now) || clip == c->voice_clips.end()) {
        return std::unexpected(CommandError::failed(std::string(kVoiceNotPlaying)));
    }
    const std::uint64_t frames = clip->second.frames;
    // A clip shorter than the tail can only be sent to its start; the subtraction would wrap.
    const std::uint64_t last = frames < kSeekTailFrames ? 0 : frames - kSeekTailFrames;
    // Comparing in milliseconds first keeps ms * kFramesPerMs from overflowing on a huge request.
    // A clip of 48000 frames has last = 45600, or 950 ms: a seek to 400 lands on frame 19200 with
    // 600 ms remaining, one to 5000 on frame 45600 with 50.
    const std::uint64_t frame = ms > last / kFramesPerMs ? last : std::min(ms * kFramesPerMs, last);
    if (auto pushed = push_both(*c, engine::MixerCommand::seek(voice, frame)); !pushed) {
        return std::unexpected(pushed.error());
    }
    const std::uint64_t position = frame / kFramesPerMs;
    const std::uint64_t remaining = (frames - frame) * 1000 / engine::kMixRate;
    const bool looped = c->looped_voices.contains(voice);
    // For a paused voice only the stored rest changes; its deadline stays at the pause horizon,
    // and the resume turns the new rest into a deadline. A looped voice has no end to move.
    if (auto paused = c->paused_voices.find(voice); paused != c->paused_voices.end()) {
        if (!looped) paused->second = remaining;
    } else if (!looped) {
        // A seek during the push-to-talk lead keeps the lead.
        const Instant from = std::max(now, clip->second.audible_from);
        c->voice_deadlines[voice] = from + milliseconds(remaining);
    }
    return position;
}

CommandResult<std::uint64_t> seek_voice(ControllerGuard& c, std::uint64_t voice, std::uint64_t ms) {
    auto position = push_seek_command(c, voice, ms);
    if (!position) return position;
    const auto length = std::int64_t(clip_length_ms(*c, voice));
    const auto offset = std::int64_t(*position);
    publish_event(c->events, event::VoiceSeeked{voice, offset, length, length - offset});
    if (c->paused_voices.contains(voice)) {
        publish_event(c->events, event::VoicePaused{voice, true, offset, length});
    }
    return position;
}

CommandStatus stop_voice(ControllerGuard& c, std::uint64_t voice) {
    const auto command = engine::MixerCommand::stop(voice);
    // Each ring with room gets the command, even when the other is full.
    const bool mic = c->mic_mixer.push(command);
    const bool speaker = c->speaker_mixer.push(command);
    // Returning before the erasures keeps the voice in the tables, so a caller can try the stop
    // again.
    if (!mic || !speaker) return std::unexpected(CommandError::queue_full());
    c->voice_deadlines.erase(voice);
    c->paused_voices.erase(voice);
    wake_ducking(*c);
    publish_event(c->events, event::VoiceStopped{voice});
    return {};
}

CommandResult<bool> pause_voice(ControllerGuard& c, std::uint64_t voice, bool wanted) {
    const bool paused = c->paused_voices.contains(voice);
    // Also the answer for an unknown voice asked to resume: it is not paused, so false comes back
    // without a command or an event.
    if (paused == wanted) return paused;
    const Instant now = c->now();
    const std::uint64_t length = clip_length_ms(*c, voice);
    const bool looped = c->looped_voices.contains(voice);
    if (wanted) {
        if (!alive(*c, voice, now)) {
            return std::unexpected(CommandError::failed(std::string(kVoiceNotPlaying)));
        }
        // Must be read before the deadline is overwritten below: a 1000 ms voice paused after 300
        // ms stores 700. The [] cannot insert here, because alive has found the entry.
        const std::uint64_t remaining = looped ? 0 : whole_ms(now, c->voice_deadlines[voice]);
        if (auto pushed = push_both(*c, engine::MixerCommand::pause(voice, true)); !pushed) {
            return std::unexpected(pushed.error());
        }
        c->paused_voices[voice] = remaining;
        c->voice_deadlines[voice] = now + kPausedVoiceHorizon;
        wake_ducking(*c);
        publish_event(c->events,
                      event::VoicePaused{voice, true, offset_of(length, remaining, looped),
                                         std::int64_t(length)});
        return true;
    }
    if (auto pushed = push_both(*c, engine::MixerCommand::pause(voice, false)); !pushed) {
        return std::unexpected(pushed.error());
    }
    // The entry exists, since paused differs from wanted and wanted is false here; mapped() on an
    // empty handle would be undefined.
    auto entry = c->paused_voices.extract(voice);
    const std::uint64_t remaining = entry.mapped();
    c->voice_deadlines[voice] = looped ? now + kPausedVoiceHorizon : now + milliseconds(remaining);
    publish_event(c->events, event::VoicePaused{voice, false, offset_of(length, remaining, looped),
                                                std::int64_t(length)});
    return false;
}

CommandResult<bool> toggle_pause_latest(ControllerGuard& c) {
    const Instant now = c->now();
    std::optional<std::uint64_t> latest;
    // The highest live id is taken as the latest. Paused voices count as live, so a second toggle
    // resumes the voice the first one paused, unless a newer one has started meanwhile.
    for (const auto& [voice, deadline] : c->voice_deadlines) {
        if (deadline > now && (!latest || voice > *latest)) latest = voice;
    }
    if (!latest) return std::unexpected(CommandError::failed("çalan ses yok"));
    return pause_voice(c, *latest, !c->paused_voices.contains(*latest));
}

CommandResult<std::optional<std::int64_t>> pick_random_sound(ControllerGuard& c) {
    auto sounds = list_sounds(c->library);
    if (!sounds) return std::unexpected(CommandError::internal(std::move(sounds).error()));
    std::vector<std::int64_t> candidates;
    for (const Sound& s : *sounds) {
        if (!s.missing) candidates.push_back(s.id);
    }
    // Ids 1, 2 and 3 with 2 played last leave 1 and 3. A single candidate skips this step, so a
    // library with one playable sound still has a pick.
    if (candidates.size() > 1 && c->last_played_id) std::erase(candidates, *c->last_played_id);
    // Leaving here also keeps the modulo below from dividing by zero.
    if (candidates.empty()) return std::nullopt;
    // The wall clock's nanoseconds, folded: enough spread for a pick that
    // only has to look random to the user.
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    const unsigned __int128 n = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
    const auto x = static_cast<std::uint64_t>(n ^ (n >> 17));
    return candidates[x % candidates.size()];
}

CommandStatus play_random_sound(ControllerGuard& c) {
    auto picked = pick_random_sound(c);
    if (!picked) return std::unexpected(std::move(picked).error());
    if (!*picked) return {};
    auto played = play_sound(c, **picked, std::nullopt, 0);
    if (!played) return std::unexpected(played.error());
    return {};
}

void stop_all_voices(ControllerGuard& c) {
    c->mic_mixer.advance_epoch();
    c->speaker_mixer.advance_epoch();
    // Clips, sounds and loop marks are left for reap_voices, which clears them together once no
    // deadline remains.
    c->voice_deadlines.clear();
    c->paused_voices.clear();
    wake_ducking(*c);
    publish_event(c->events, event::AllStopped{});
}

void reap_voices(ControllerGuard& c) {
    if (c->recorder) c->recorder->start_recorder_thread();
    end_overlong_hold(*c);
    c->mic_mixer.drain_returns();
    c->speaker_mixer.drain_returns();
    const Instant now = c->now();
    for (auto it = c->voice_deadlines.begin(); it != c->voice_deadlines.end();) {
        if (it->second > now) {
            ++it;
            continue;
        }
        // Paused for a whole day: the mixers still hold it parked. One stop
        // each lets them drop it and hand the clip back; a full ring (an
        // audio thread that stopped) only costs the slot.
        if (c->paused_voices.contains(it->first)) {
            const auto command = engine::MixerCommand::stop(it->first);
            (void)c->mic_mixer.push(command);
            (void)c->speaker_mixer.push(command);
        }
        it = c->voice_deadlines.erase(it);
    }
    if (c->voice_deadlines.empty()) {
        c->voice_sounds.clear();
        c->voice_clips.clear();
        c->looped_voices.clear();
        c->paused_voices.clear();
        return;
    }
    // Also catches voices whose deadline stop_voice or forget_ended_voices took away since the
    // last run.
    auto gone = [&c](std::uint64_t voice) { return !c->voice_deadlines.contains(voice); };
    std::erase_if(c->voice_sounds, [&](const auto& e) { return gone(e.first); });
    std::erase_if(c->voice_clips, [&](const auto& e) { return gone(e.first); });
    std::erase_if(c->looped_voices, [&](std::uint64_t v) { return gone(v); });
    std::erase_if(c->paused_voices, [&](const auto& e) { return gone(e.first); });
}

std::size_t count_audible_voices(ControllerGuard& c, Instant now) {
    std::size_t n = 0;
    for (const auto& [voice, deadline] : c->voice_deadlines) {
        if (deadline > now && !c->paused_voices.contains(voice)) ++n;
    }
    return n;
}

bool any_voice_playing(ControllerGuard& c) {
    const Instant now = c->now();
    forget_ended_voices(*c, now);
    return count_audible_voices(c, now) > 0;
}

bool any_voice_paused(ControllerGuard& c) {
    const Instant now = c->now();
    for (const auto& [voice, remaining] : c->paused_voices) {
        // A pause entry can remain after its deadline until the next reap, so it does not count by
        // itself.
        if (alive(*c, voice, now)) return true;
    }
    return false;
}

std::optional<float> duck_level_while_playing(ControllerGuard& c) {
    const Instant now = c->now();
    forget_ended_voices(*c, now);
    if (count_audible_voices(c, now) == 0) return std::nullopt;
    switch (c->settings.duck_others) {
        // No value means that there is no gain to apply, while the 0.0 of Mute is a gain that
        // silences the others.
        case DuckLevel::Off:
            return std::nullopt;
        case DuckLevel::Half:
            return 0.5f;
        case DuckLevel::Most:
            return 0.2f;
        case DuckLevel::Mute:
            return 0.0f;
    }
    return std::nullopt;
}

PresenceSnapshot presence_snapshot(ControllerGuard& c) {
    const Instant now = c->now();
    forget_ended_voices(*c, now);
    PresenceSnapshot out;
    out.audible = count_audible_voices(c, now) > 0;
    out.presence_enabled = c->settings.discord_presence;
    // A library error leaves the count at 0 instead of failing the snapshot. Sounds whose file is
    // missing are counted here, unlike in pick_random_sound.
    if (auto sounds = list_sounds(c->library)) out.sound_count = sounds->size();
    out.hotkey_count = c->hotkeys.size();
    if (out.audible && c->settings.discord_presence_names)
        out.last_sound_name = c->last_played_name;
    return out;
}

}  // namespace tulmo::core

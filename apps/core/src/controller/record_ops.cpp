/*
 * Turns captured audio into library sounds along two paths. Saving a recording runs under one
 * Controller lock held by the caller: the audio is taken, trimmed, written as a WAV file,
 * imported, then given its origin, layers, name and category. The grab splits similar work:
 * start_grab collects what it needs under the lock, grab_into_library writes and analyzes the file
 * without it, then locks again to insert the sound. An import ticket taken in the first locked
 * part is checked in the second. Both paths pick their frames with kept_frames and cut_frames.
 */
#include "controller/record_ops.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/clock.h"
#include "base/log.h"
#include "base/unicode.h"
#include "engine/clip_cache.h"
#include "engine/convert.h"
#include "engine/wav.h"

#include "controller/busy.h"
#include "controller/busy_files.h"
#include "controller/library_ops.h"
#include "protocol/events.h"
#include "store/analyze.h"
#include "store/file_ops.h"
#include "store/layers.h"
#include "store/layers_rows.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace fs = std::filesystem;

namespace {

// Below this magnitude a sample counts as silence when trimming.
constexpr float kAudibleThreshold = 0.003f;
// Silence kept on each side of the audible part; at 48 kHz this is 5760 frames.
constexpr double kTrimMarginMs = 120.0;
constexpr std::size_t kMaxNameChars = 80;

CommandError failed_with(const base::Error& e) { return CommandError::failed(e.text()); }

// Compares with the channel count, not with zero: a stereo buffer holding a single sample has no
// complete frame and counts as empty, and so does audio with zero channels.
bool has_a_frame(const engine::DecodedAudio& a) {
    return a.channels > 0 && a.samples.size() >= a.channels;
}

std::int64_t unix_seconds_now() { return base::now_ms() / 1000; }

// Works on decoded code points, never on raw UTF-8 bytes: the second byte of "ğ" is 0x9F, which
// would fall into the upper range and break the letter.
bool is_control(char32_t ch) { return ch <= 0x1F || (ch >= 0x7F && ch <= 0x9F); }

// The end of a save: the two tracks as layers; a failure leaves a plain sound.
void store_recording_layers(ControllerGuard& c, std::int64_t id,
                            const std::pair<engine::DecodedAudio, engine::DecodedAudio>& tracks) {
    auto folder = new_layer_folder(id);
    if (!folder) {
        base::logf("kayıt: katmanlar yazılamadı, düz ses kaldı: {}", folder.error().text());
        return;
    }
    // Gathers the write and the database step into one status, so a failure of either ends in the
    // same cleanup below. The sound itself was stored by the caller and is not touched here.
    auto stored = [&]() -> base::Status {
        auto layers = write_recording_layers(*folder, tracks.first, tracks.second);
        if (!layers) return base::fail(std::move(layers).error());
        return replace_sound_layers(c->library, id, *layers);
    }();
    if (!stored) {
        base::logf("kayıt: katmanlar yazılamadı, düz ses kaldı: {}", stored.error().text());
        std::error_code ec;
        // Takes away layer files that no row refers to after the failure. The error_code overload
        // keeps a failed removal from throwing out of a save that has otherwise worked.
        fs::remove_all(*folder, ec);
        return;
    }
    base::logf("kayıt: #{} iki katmanlı (kulaklık + mikrofon)", id);
}

// The recorder's audio for a save: the replay buffer's last seconds, or the
// recording, which this ends.
CommandResult<engine::DecodedAudio> take_audio(Recorder& recorder,
                                               std::optional<std::uint32_t> grab_secs) {
    // A grab only reads the replay buffer, so a recording in progress goes on; without grab_secs
    // the recording is stopped, and its audio exists only in the returned value from then on.
    if (grab_secs) {
        auto grabbed = recorder.grab_last_seconds(*grab_secs);
        if (!grabbed) return std::unexpected(failed_with(grabbed.error()));
        return std::move(*grabbed);
    }
    auto stopped = recorder.stop_recording();
    if (!stopped) return std::unexpected(CommandError::failed("kayıt yok"));
    return std::move(*stopped);
}

// What the grab prepared under the lock.
struct GrabStart {
    engine::DecodedAudio audio;
    fs::path path;
    std::string name;
    bool trim = true;
    // Proof that imports were allowed when the grab began; it is checked again before the insert
    // because the lock is released in between.
    ImportTicket ticket;
    // Copy of the library's store folder, so the file can be stored without reading Controller
    // state outside the lock.
    std::optional<fs::path> store;
};

// The first locked half of a grab. Everything the unlocked half needs is copied or moved into
// GrabStart, since the guard ends on return and settings, recorder and library may change after
// that. The ticket is asked for first, so a busy Controller is refused before a file name is
// claimed.
CommandResult<GrabStart> start_grab(const ControllerHandle& state) {
    ControllerGuard c = lock_controller(state);
    auto ticket = take_import_ticket(c);
    if (!ticket) return std::unexpected(std::move(ticket).error());
    if (!c->recorder) return std::unexpected(CommandError::failed("kayıt yok"));
    auto grabbed = c->recorder->grab_last_seconds(c->settings.capture_buffer_secs);
    if (!grabbed) return std::unexpected(failed_with(grabbed.error()));
    // The grab keeps no layers: the tracks a "both" source left are dropped.
    (void)c->recorder->take_recorded_tracks(*grabbed);
    // The initializers follow the field order of GrabStart; the path stays empty here because it
    // is derived from the name just below.
    GrabStart g{std::move(*grabbed),
                {},
                default_recording_name(unix_seconds_now()),
                c->settings.record_trim_silence,
                *ticket,
                c->library.store_folder};
    auto path = c->recorder->unique_recording_path(g.name);
    if (!path) return std::unexpected(failed_with(path.error()));
    // Claimed before the lock goes, so a grab right after picks the next name.
    (void)create_private_file(*path);
    g.path = std::move(*path);
    return g;
}

// The second half of a grab, entered without the lock. The claimed file is removed when there is
// no audio or the write fails; once the WAV file is complete, later errors leave it in place.
CommandResult<Sound> grab_into_library(const ControllerHandle& state, GrabStart g) {
    auto drop_file = [&] {
        std::error_code ec;
        fs::remove(g.path, ec);
    };
    if (!has_a_frame(g.audio)) {
        drop_file();
        return std::unexpected(CommandError::failed("tampon boş — ses gelmedi"));
    }
    const auto [first, end] = kept_frames(g.audio, g.trim);
    if (auto written = engine::write_wav_file(cut_frames(g.audio, first, end), g.path); !written) {
        drop_file();
        return std::unexpected(failed_with(written.error()));
    }
    const auto add_failed = [](const base::Error& e) {
        return CommandError::failed(fmt::format("kayıt eklenemedi: {}", e.text()));
    };
    // Analysis and storing work on the file and the copied store folder alone, so other commands
    // can use the Controller meanwhile.
    auto info = analyze_sound_file(g.path);
    if (!info) return std::unexpected(add_failed(info.error()));
    auto prepared = store_and_prepare(std::move(*info), g.store);
    if (!prepared) return std::unexpected(add_failed(prepared.error()));
    ControllerGuard c = lock_controller(state);
    // Another operation may have started while the lock was free, so the permission from
    // start_grab has to be confirmed before the library changes.
    if (auto allowed = check_import_ticket(c, g.ticket); !allowed) {
        return std::unexpected(allowed.error());
    }
    auto inserted = insert_prepared(c, std::move(*prepared));
    if (!inserted) return std::unexpected(add_failed(inserted.error()));
    const std::int64_t id = inserted->sound.id;
    if (auto origin = set_sound_origin_if_unset(c->library, id, "record"); !origin) {
        return std::unexpected(CommandError::internal(std::move(origin).error()));
    }
    // Gives the sound the plain recording name, which can differ from the file name when
    // unique_recording_path had to choose another one.
    SoundEdit edit;
    edit.name = g.name;
    return update_sound(c, id, edit);
}

}  // namespace

std::optional<std::string> recording_target(const Settings& s) {
    switch (s.record_source) {
        case RecordSource::App:
            return s.record_app;
        case RecordSource::AllExcept:
            // Leaving out nothing is not possible with this source: an unset exclusion falls back
            // to a fixed application.
            return s.record_exclude ? s.record_exclude : std::optional<std::string>("Discord.exe");
        default:
            return s.record_device;
    }
}

CommandResult<RecordingStatus> begin_recording(ControllerGuard& c) {
    if (!c->recorder) return std::unexpected(CommandError::failed("kaydedici yok"));
    if (auto started =
            c->recorder->start_recording(c->settings.record_source, recording_target(c->settings));
        !started) {
        return std::unexpected(failed_with(started.error()));
    }
    // Read once after the start, so the published event and the answer to the caller describe the
    // same state.
    RecordingStatus status = c->recorder->recording_status();
    publish_event(c->events, event::Record{recording_status_to_json(status)});
    return status;
}

CommandResult<Sound> save_recording(ControllerGuard& c, const std::optional<std::string>& name,
                                    std::optional<std::int64_t> category_id,
                                    std::optional<std::uint32_t> grab_secs) {
    // Refused before the recording ends, so it can be saved once the busy
    // operation is over.
    if (auto free = check_not_busy(c); !free) return std::unexpected(free.error());
    if (!c->recorder) return std::unexpected(CommandError::failed("kayıt yok"));
    Recorder& recorder = *c->recorder;
    // The file's name is settled before the recording ends: a name that
    // cannot be had leaves the recording running, to be saved under another.
    const std::string sound_name = recording_name(name, unix_seconds_now());
    auto path = recorder.unique_recording_path(sound_name);
    if (!path) return std::unexpected(failed_with(path.error()));
    auto audio = take_audio(recorder, grab_secs);
    if (!audio) return std::unexpected(std::move(audio).error());
    if (!has_a_frame(*audio))
        return std::unexpected(CommandError::failed("kayıt boş — ses gelmedi"));
    // Must see the full mix, before any trimming. The tracks are empty unless the recorder kept a
    // pair for this audio.
    auto tracks = recorder.take_recorded_tracks(*audio);
    const auto [first, end] = kept_frames(*audio, c->settings.record_trim_silence);
    const engine::DecodedAudio mix = cut_frames(*audio, first, end);
    if (tracks) {
        // The range comes from the mix alone and is applied unchanged to both tracks. Trimming
        // each by its own loudness would give them different starts and shift the layers against
        // each other.
        tracks->first = cut_frames(tracks->first, first, end);
        tracks->second = cut_frames(tracks->second, first, end);
    }
    // Made first so the file is the user's alone (0600); the writer fills it.
    (void)create_private_file(*path);
    if (auto written = engine::write_wav_file(mix, *path); !written) {
        return std::unexpected(failed_with(written.error()));
    }
    // From here the WAV file stays in the recordings folder whatever happens.
    LockedImport imported = import_files_locked(c, {*path});
    if (!imported.failed.empty()) {
        return std::unexpected(CommandError::failed(
            fmt::format("kayıt eklenemedi: {}", imported.failed.front().second)));
    }
    // A path that is neither imported nor failed would leave the list empty, and back() below
    // needs at least one element.
    if (imported.imported.empty()) return std::unexpected(CommandError::failed("kayıt eklenemedi"));
    const std::int64_t id = imported.imported.back().id;
    if (auto origin = set_sound_origin_if_unset(c->library, id, "record"); !origin) {
        return std::unexpected(CommandError::internal(std::move(origin).error()));
    }
    // Runs before update_sound, so the Sound answered at the end already counts the layers. Its
    // failure is only logged, because the mix is a complete sound without them.
    if (tracks) store_recording_layers(c, id, *tracks);
    SoundEdit edit;
    edit.name = sound_name;
    // Set only when a category was given; otherwise the edit leaves the field alone.
    if (category_id) edit.category_id = Tristate<std::int64_t>::of(*category_id);
    auto updated = update_sound(c, id, edit);
    if (!updated) return updated;
    publish_event(c->events, event::Record{recording_status_to_json(recorder.recording_status())});
    return updated;
}

RecordingStatus abort_recording(ControllerGuard& c) {
    RecordingStatus status;
    // Without a recorder the default status is published and answered, so listeners get an event
    // in either case.
    if (c->recorder) {
        c->recorder->cancel_recording();
        status = c->recorder->recording_status();
    }
    publish_event(c->events, event::Record{recording_status_to_json(status)});
    return status;
}

CommandResult<Sound> save_grab(const ControllerHandle& state) {
    // Each half takes the lock for itself, and both guards are gone when this lambda returns. The
    // lock taken below for reporting therefore never nests in theirs.
    CommandResult<Sound> result = [&]() -> CommandResult<Sound> {
        auto started = start_grab(state);
        if (!started) return std::unexpected(std::move(started).error());
        return grab_into_library(state, std::move(*started));
    }();
    ControllerGuard c = lock_controller(state);
    if (result) {
        base::logf("yakala: #{} ({} ms) kaydedildi", result->id, result->duration_ms);
        // Sent before the grabbed event, so a listener hears of the library change before it gets
        // the new sound's id.
        publish_event(c->events, event::LibraryChanged{});
        publish_event(c->events, event::Grabbed{result->id, result->name, std::nullopt});
    } else {
        const std::string text = format_command_error(result.error());
        base::logf("yakala: {}", text);
        publish_event(c->events, event::Grabbed{std::nullopt, std::nullopt, text});
    }
    return result;
}

std::optional<float> recording_level(ControllerGuard& c, bool hold_in_progress) {
    // Reads the separate hold recorder, not the main one; no hold or no such recorder gives no
    // level instead of zero.
    if (!hold_in_progress || !c->hold_recorder) return std::nullopt;
    return c->hold_recorder->recording_status().level;
}

// Handles each path on its own: a failure is noted with its message and the loop goes on, so one
// bad file does not stop the rest.
LockedImport import_files_locked(ControllerGuard& c, const std::vector<fs::path>& paths) {
    LockedImport out;
    for (const fs::path& path : paths) {
        auto imported = import_file_into_library(c->library, path);
        if (!imported) {
            out.failed.emplace_back(path.string(), imported.error().text());
            continue;
        }
        auto& [sound, audio] = *imported;
        // The import may come back without decoded audio; then no clip is cached and the sound is
        // still reported as imported.
        if (audio) {
            auto clip = engine::prepare_clip(*audio);
            if (!clip) {
                out.failed.emplace_back(path.string(), clip.error().text());
                continue;
            }
            engine::clip_cache_insert(c->clip_cache, std::uint64_t(sound.id), std::move(*clip));
        }
        out.imported.push_back(std::move(sound));
    }
    return out;
}

std::string recording_name(const std::optional<std::string>& requested, std::int64_t unix_seconds) {
    if (requested) {
        // Repairs the text before decoding; should decoding still fail, the empty fallback leads
        // to the default name.
        const std::string clean = base::sanitize_utf8(trim_white_space(*requested));
        std::string kept;
        std::size_t count = 0;
        for (char32_t ch : base::decode_utf8(clean).value_or(std::u32string())) {
            if (is_control(ch)) continue;
            // Counts code points that are kept, not bytes or dropped controls. The check precedes
            // the append, so the 81st kept character ends the loop with 80 stored.
            if (count++ == kMaxNameChars) break;
            base::append_utf8(kept, ch);
        }
        if (!kept.empty()) return kept;
    }
    return default_recording_name(unix_seconds);
}

std::string default_recording_name(std::int64_t unix_seconds) {
    // Only hour and minute are used, so two recordings in one minute share this name, for example
    // "Kayıt 09.05"; their files are kept apart by unique_recording_path.
    const std::tm local = fmt::localtime(static_cast<std::time_t>(unix_seconds));
    return fmt::format("Kayıt {:02}.{:02}", local.tm_hour, local.tm_min);
}

std::pair<std::size_t, std::size_t> kept_frames(const engine::DecodedAudio& mix, bool trim) {
    const std::size_t frames = mix.frames();
    if (!trim) return {0, frames};
    // At 48 kHz, sound in frames 48000 to 72000 of 120000 gives 42240 to 77760: 5760 frames of
    // margin on each side. The clamps below keep the start from passing the end and the end within
    // the mix.
    const auto [first, end] = find_audible_range(mix, kAudibleThreshold, kTrimMarginMs);
    return {std::min(first, end), std::min(frames, end)};
}

engine::DecodedAudio cut_frames(const engine::DecodedAudio& audio, std::size_t first,
                                std::size_t end) {
    // Avoids a division by zero for audio without channels.
    const std::size_t ch = std::max<std::size_t>(audio.channels, 1);
    const std::size_t frames = audio.samples.size() / ch;
    const std::size_t from = std::min(first, frames);
    // Never below from, so a range that is reversed or starts past the end yields empty audio, not
    // an invalid iterator pair.
    const std::size_t to = std::max(from, std::min(end, frames));
    engine::DecodedAudio out;
    out.sample_rate = audio.sample_rate;
    out.channels = audio.channels;
    // Frame positions are multiplied by the channel count because samples are interleaved; the cut
    // thus never splits a frame.
    out.samples.assign(audio.samples.begin() + std::ptrdiff_t(from * ch),
                       audio.samples.begin() + std::ptrdiff_t(to * ch));
    return out;
}

}  // namespace tulmo::core

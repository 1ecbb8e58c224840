/*
 * Imports files into the library, applies edits to sound records and marks where sounds came from.
 * An import runs file by file: look up, take a ticket, fetch the analysis made ahead, copy into
 * the store, insert, then cache the clip and fill the report. It locks the Controller in short
 * steps, so its caller must not hold the lock. Edits and origin marks run under the caller's lock
 * instead and return the row as read back after the write.
 */
#include "controller/library_ops.h"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "engine/convert.h"

#include "controller/busy.h"
#include "controller/edit.h"
#include "controller/import_ahead.h"
#include "controller/play.h"
#include "controller/settings_apply.h"
#include "input/hotkey_bindings.h"
#include "protocol/events.h"
#include "store/analyze.h"
#include "store/blake3.h"
#include "store/hotkeys.h"
#include "store/settings_rows.h"
#include "store/sound_store.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;

// For errors the user can act on, such as a rejected value: only the text is kept. Faults of the
// store itself go out as Internal.
CommandError refused(const base::Error& e) { return CommandError::failed(e.text()); }

// One file of an import. The lock is held for the lookup, the ticket and the
// insert only; the analysis comes from `ahead`, made on its threads while the
// files before this one were copied and inserted.
ImportOutcome import_one(const ControllerHandle& state, ImportAhead& ahead, std::size_t index,
                         const fs::path& path) {
    std::optional<fs::path> store;
    bool known = false;
    // The lambda limits the guard to the lookup. The lock must be free before `pass` or `take`,
    // because both wait for a worker thread that needs the same lock for its own lookup; holding
    // it here would deadlock.
    ImportOutcome found = [&]() -> ImportOutcome {
        ControllerGuard c = lock_controller(state);
        auto existing = find_imported_sound(c->library, path);
        if (!existing) return base::fail(std::move(existing).error());
        if (*existing) {
            known = true;
            return ImportedSound{std::move(**existing), std::nullopt, false};
        }
        // Only means that the file is not in the library yet; with `known` still false this value
        // is never returned.
        return ImportedSound{};
    }();
    if (!found || known) {
        // Each way out before `take` has to pass the index. Otherwise its place ahead stays
        // occupied and the workers run out of files they may claim.
        ahead.pass(index);
        return found;
    }
    // Refused while a busy operation runs, and at the insert when a restore
    // replaced the store meanwhile: the row would point at a removed file.
    CommandResult<ImportTicket> ticket = [&] {
        ControllerGuard c = lock_controller(state);
        // Read in the same hold as the ticket, so the folder and the ticket describe the same
        // state of the library.
        store = c->library.store_folder;
        return take_import_ticket(c);
    }();
    if (!ticket) {
        ahead.pass(index);
        return base::fail(format_command_error(ticket.error()));
    }
    // May wait for a worker, or analyse the file on this thread when there are no workers. From
    // here on the slot is free, so the returns below need no `pass`.
    ImportAnalysis analysis = ahead.take(index);
    SoundFileInfo info = TULMO_TRY(std::move(analysis.info));
    // Without a store folder the analysed info goes on unchanged and nothing is copied.
    if (store) info = TULMO_TRY(copy_into_store(*store, std::move(info)));
    std::optional<engine::Clip> clip = std::move(analysis.clip);
    ControllerGuard c = lock_controller(state);
    // Checked in the same hold of the lock as the insert, so no restore can come between the two.
    if (auto allowed = check_import_ticket(c, *ticket); !allowed) {
        return base::fail(format_command_error(allowed.error()));
    }
    auto inserted = TULMO_TRY(insert_sound(c->library, std::move(info)));
    // An existing row (an import of the same file that came first) keeps its
    // own clip: it may carry effects this audio lacks.
    if (!inserted.second) clip.reset();
    bool created = inserted.second.has_value();
    return ImportedSound{std::move(inserted.first), std::move(clip), created};
}

// Pushes the new gain of every live voice of the sound into both mixers; a
// full ring drops the command.
void set_playing_volume(ControllerGuard& c, std::int64_t sound_id, float gain) {
    const Instant now = c->now();
    // Voices without a deadline, or with one that has passed, are skipped. The others get the
    // command in both mixers, as the map does not say which of them plays the voice.
    for (const auto& [voice, sid] : c->voice_sounds) {
        if (sid != sound_id) continue;
        const auto deadline = c->voice_deadlines.find(voice);
        if (deadline == c->voice_deadlines.end() || !(deadline->second > now)) continue;
        (void)c->mic_mixer.push(engine::MixerCommand::set_voice_volume(voice, gain));
        (void)c->speaker_mixer.push(engine::MixerCommand::set_voice_volume(voice, gain));
    }
}

CommandStatus update_volume(ControllerGuard& c, std::int64_t id, double volume) {
    // Stored first: a refused volume leaves the playing voices as they are.
    if (auto stored = set_sound_volume(c->library, id, volume); !stored) {
        return std::unexpected(refused(stored.error()));
    }
    // Read back because the gain also depends on the sound's measured loudness and peak. A sound
    // that is gone has nothing to adjust and is no error.
    auto again = get_sound(c->library, id);
    if (!again) return std::unexpected(CommandError::internal(std::move(again).error()));
    if (!*again) return {};
    set_playing_volume(c, id, float(sound_voice_gain(c->settings, **again, volume)));
    return {};
}

CommandStatus update_hotkey(ControllerGuard& c, std::int64_t id, const Tristate<std::string>& hk) {
    std::optional<Hotkey> parsed;
    // Only null removes the hotkey; the empty text fails in the parser.
    if (hk.has_value()) {
        auto p = parse_hotkey(hk.value);
        if (!p) return std::unexpected(refused(p.error()));
        // A combination already used by one of the application's own shortcuts is refused before
        // anything is written.
        for (const HotkeyBinding& b : settings_hotkey_bindings(c->settings)) {
            if (b.hotkey == *p) {
                return std::unexpected(CommandError::failed(fmt::format(
                    "{} \"{}\" kısayolu olarak kullanılıyor", format_hotkey(*p), b.label)));
            }
        }
        parsed = *p;
    }
    // `parsed` is still empty when the edit carried null, and that removes the sound's hotkey.
    if (auto stored = assign_hotkey(c->library, id, parsed); !stored) {
        return std::unexpected(refused(stored.error()));
    }
    // Comes after the write, so that the reload works from the new assignment.
    return reload_hotkeys(c);
}

// Null and absent both become `nullopt`, which the setters take as "clear". Callers must test
// `absent()` first, or a field the edit never mentioned would be wiped.
template <class T>
std::optional<T> tristate_value(const Tristate<T>& t) {
    if (t.has_value()) return t.value;
    return std::nullopt;
}

}  // namespace

// The two factors multiply: a volume of 0.5 with a loudness gain of 0.8 plays at 0.4.
double sound_voice_gain(const Settings& settings, const Sound& sound, double volume) {
    return volume * loudness_gain(settings, sound.lufs, sound.true_peak);
}

// ---- Import ----------------------------------------------------------------

ImportReport import_sound_file(const ControllerHandle& state, const std::vector<fs::path>& paths,
                               const std::vector<std::string>& texts) {
    ImportReport report;
    // Keeps a reference to `paths` and expects the indices in ascending order, each once, which is
    // what the loop does. Leaving the function joins its threads.
    ImportAhead ahead(state, paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ImportOutcome outcome = import_one(state, ahead, i, paths[i]);
        ControllerGuard c = lock_controller(state);
        // `texts` may be shorter than `paths`: with three paths and one text, the second and third
        // are reported under their own path.
        push_import_outcome(c, i < texts.size() ? texts[i] : paths[i].string(), std::move(outcome),
                            report);
    }
    return report;
}

ImportReport import_sound_file(const ControllerHandle& state, const std::vector<fs::path>& paths) {
    return import_sound_file(state, paths, {});
}

void push_import_outcome(ControllerGuard& c, std::string path, ImportOutcome outcome,
                         ImportReport& report) {
    if (!outcome) {
        report.errors.push_back(ImportFailure{std::move(path), outcome.error().text()});
        return;
    }
    // `added` and `inserted` grow together, so entry k of both describes the same sound. Failures
    // go to `errors` alone.
    auto& [sound, clip, inserted] = *outcome;
    // Has to precede the move of `sound` into the report, as the cache key is its id.
    if (clip) engine::clip_cache_insert(c->clip_cache, std::uint64_t(sound.id), std::move(*clip));
    report.added.push_back(std::move(sound));
    report.inserted.push_back(inserted);
}

// ---- Update ----------------------------------------------------------------

CommandResult<Sound> update_sound(ControllerGuard& c, std::int64_t sound_id,
                                  const SoundEdit& edit) {
    // An unknown id ends the edit before any field is written.
    TULMO_CHECK(read_sound(c, sound_id));
    // Two adapters for the setters' results: `failed` for those that may reject a value,
    // `internal` for plain flags, where an error can only come from the store.
    auto failed = [](base::Status s) -> CommandStatus {
        if (!s) return std::unexpected(refused(s.error()));
        return {};
    };
    auto internal = [](base::Status s) -> CommandStatus {
        if (!s) return std::unexpected(CommandError::internal(std::move(s).error()));
        return {};
    };
    // Fields are applied in this fixed order and the first failure returns, so the ones after it
    // are not touched.
    if (edit.name) TULMO_CHECK(failed(set_sound_name(c->library, sound_id, *edit.name)));
    if (edit.volume) TULMO_CHECK(update_volume(c, sound_id, *edit.volume));
    // Absent leaves the hotkey alone, while null is an edit that removes it; category and target
    // below work the same way.
    if (!edit.hotkey.absent()) TULMO_CHECK(update_hotkey(c, sound_id, edit.hotkey));
    if (!edit.category_id.absent()) {
        TULMO_CHECK(
            failed(set_sound_category(c->library, sound_id, tristate_value(edit.category_id))));
    }
    if (!edit.target.absent()) {
        TULMO_CHECK(failed(set_sound_target(c->library, sound_id, tristate_value(edit.target))));
    }
    if (edit.looped) TULMO_CHECK(internal(set_sound_looped(c->library, sound_id, *edit.looped)));
    if (edit.favorite) {
        TULMO_CHECK(internal(set_sound_favorite(c->library, sound_id, *edit.favorite)));
    }
    if (edit.effects) {
        TULMO_CHECK(failed(set_sound_effects(c->library, sound_id, *edit.effects)));
        // The cached clip has the old effects rendered into it, so it must go; the next use makes
        // a new one.
        engine::clip_cache_remove(c->clip_cache, std::uint64_t(sound_id));
        c->clip_generation += 1;
    }
    return read_sound(c, sound_id);
}

// ---- Origins ---------------------------------------------------------------

CommandResult<Sound> mark_sound_origin(ControllerGuard& c, std::int64_t sound_id,
                                       std::string_view origin) {
    // The first origin wins: a sound that has one already matches no row, which counts as success,
    // and it is returned with the origin it had.
    if (auto set = execute(c->library.db(),
                           "UPDATE sounds SET origin = ?1 WHERE id = ?2 AND origin IS NULL",
                           {origin, sound_id});
        !set) {
        return std::unexpected(CommandError::internal(std::move(set).error()));
    }
    publish_event(c->events, event::LibraryChanged{});
    return read_sound(c, sound_id);
}

void migrate_cloud_origin(ControllerGuard& c, const fs::path& cloud_cache) {
    // A read error lets the migration run; any stored value means it ran.
    if (auto stored = get_setting(c->library, kCloudOriginMarker); stored && *stored) return;
    std::int64_t total = 0;
    std::error_code ec;
    // With the error code, a folder that is missing or cannot be opened does not throw; the loop
    // is skipped and the marker is still written.
    fs::directory_iterator it(cloud_cache, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Separate from `ec`, so trouble with one entry skips that entry and does not end the
        // walk.
        std::error_code type_ec;
        // Links and junctions are passed over: only plain files count.
        if (!fs::is_regular_file(it->symlink_status(type_ec))) continue;
        auto hash = hash_file_blake3(it->path());
        if (!hash) continue;
        // Adds the number of rows changed; a file whose hash matches no sound adds 0.
        if (auto changed = set_origin_by_hash(c->library, *hash, "cloud")) total += *changed;
    }
    (void)put_setting(c->library, kCloudOriginMarker, base::Json(true));
    // Listeners are told only when at least one sound was changed.
    if (total > 0) {
        base::logf("kütüphane: {} ses Market'ten gelmiş olarak işaretlendi", total);
        publish_event(c->events, event::LibraryChanged{});
    }
}

}  // namespace tulmo::core

/*
 * Runs the shared steps of a sound edit: marking the sound, copying files for undo, writing the
 * new audio and closing the session. An edit gets an EditGuard, picks its target with
 * choose_edit_target, writes through write_edited_audio and swaps the cached clip with
 * replace_sound_clip; dropping the guard removes the mark. The marks, deferred session ends and
 * undo histories sit in the Controller's edit field and are touched under its lock. A session end
 * that meets a marked sound is put down as a request, which release_edit_guard carries out.
 */
#include "controller/edit.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/folders.h"
#include "base/log.h"
#include "engine/convert.h"
#include "engine/effects_render.h"
#include "engine/wav.h"
#include "platform/audio/process_table.h"

#include "store/analyze.h"
#include "store/file_ops.h"
#include "store/layers_rows.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;

// Snapshot names are unique within the process through this counter.
std::atomic<std::uint64_t> g_snapshot_counter{0};

// Temporary names tried beside a target when the plain one is taken (by a
// leftover of a crash, or an edit writing a copy of the same name).
constexpr int kTempNameTries = 99;

// The error_code overload keeps a missing or locked file from throwing, so a cleanup never
// replaces the error that led to it.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// The extension of a snapshot: what follows the last '.' of the file name,
// "wav" when there is none or the only '.' opens the name.
std::string snapshot_extension(const fs::path& source) {
    const std::string name = source.filename().string();
    // "a.b.mp3" gives "mp3" and ".gizli" gives "wav"; a name ending in a dot gives an empty
    // extension.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "wav";
    return name.substr(dot + 1);
}

std::uint64_t unix_nanos() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    // A clock set before 1970 gives a negative count, which would wrap to a huge number in the
    // cast; it becomes 0, and the counter still keeps the names apart.
    return ns < 0 ? 0 : std::uint64_t(ns);
}

// A fresh temporary file beside the target, created exclusively (0600), so
// that two writers never share one.
std::optional<fs::path> create_temp_beside(const fs::path& target) {
    // The temporary file shares the target's folder because a rename replaces a file in one step
    // only within one file system.
    const fs::path folder = target.parent_path();
    const std::string stem = edit_file_stem(target);
    // For "s1.wav" the names run "s1.tulmo-tmp.wav", "s1.tulmo-tmp-2.wav" and so on up to 99. A
    // failed creation moves on to the next name whatever its cause, so a folder that cannot be
    // written to ends in std::nullopt too.
    for (int n = 1; n <= kTempNameTries; ++n) {
        const std::string name = n == 1 ? fmt::format("{}.tulmo-tmp.wav", stem)
                                        : fmt::format("{}.tulmo-tmp-{}.wav", stem, n);
        const fs::path candidate = folder / name;
        if (create_private_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// The refusal of any edit while a busy library operation runs.
CommandStatus refuse_while_busy(const Controller& c) {
    if (auto running = c.busy.busy_operation) {
        return std::unexpected(
            CommandError::failed(fmt::format("{} sürüyor — bitince yeniden dene", *running)));
    }
    return {};
}

// The start of every edit: the busy check and the marking.
CommandStatus mark_edited(Controller& c, std::int64_t sound_id) {
    if (auto free = refuse_while_busy(c); !free) return free;
    // insert tests and marks in one step: `second` is false when the id was already there. The
    // busy check runs first, so a refused edit leaves no mark behind.
    if (!c.edit.editing_sounds.insert(sound_id).second) {
        return std::unexpected(CommandError::failed(std::string(kSoundBeingEdited)));
    }
    return {};
}

}  // namespace

// ---- Guards ----------------------------------------------------------------

EditGuard::EditGuard(EditGuard&& o) noexcept
    : m_sound(std::move(o.m_sound)), m_state(std::move(o.m_state)), m_sound_id(o.m_sound_id) {
    // An empty m_state is how release_edit_guard knows a guard with nothing to release.
    // begin_sound_edit moves a temporary guard into its result while it still holds the lock; were
    // that temporary not empty, its destructor would ask for the same lock and unmark the sound.
    o.m_state.reset();
}

EditGuard::~EditGuard() { release_edit_guard(*this); }

CommandResult<EditGuard> begin_sound_edit(const ControllerHandle& state, std::int64_t sound_id) {
    ControllerGuard c = lock_controller(state);
    // Reading comes before marking, so an unknown id returns without leaving a mark that no guard
    // would remove. Both happen under one lock, so the sound cannot change in between.
    Sound sound = TULMO_TRY(read_sound(c, sound_id));
    TULMO_CHECK(mark_edited(*c, sound_id));
    return EditGuard(state, sound_id, std::move(sound));
}

CommandResult<EditGuard> claim_sound_edit(const ControllerHandle& state, std::int64_t sound_id) {
    ControllerGuard c = lock_controller(state);
    TULMO_CHECK(mark_edited(*c, sound_id));
    Sound none;
    none.id = sound_id;
    return EditGuard(state, sound_id, std::move(none));
}

void release_edit_guard(EditGuard& guard) {
    if (!guard.m_state) return;
    // Taking the handle out first makes a second release, such as the destructor after an explicit
    // call, do nothing. The local is declared before the lock guard and therefore outlives it.
    const ControllerHandle state = std::move(guard.m_state);
    guard.m_state.reset();
    ControllerGuard c = lock_controller(state);
    // The mark must go before end_edit_session runs: with the mark still set, that function would
    // only store the request again and the history would stay.
    c->edit.editing_sounds.erase(guard.m_sound_id);
    if (c->edit.edit_end_requested.erase(guard.m_sound_id) != 0) {
        end_edit_session(c, guard.m_sound_id);
    }
}

CommandStatus ensure_sound_not_edited(ControllerGuard& c, std::int64_t sound_id) {
    if (c->edit.editing_sounds.contains(sound_id)) {
        return std::unexpected(CommandError::failed(std::string(kSoundBeingEdited)));
    }
    return {};
}

bool any_sound_edited(const Controller& c) { return !c.edit.editing_sounds.empty(); }

// ---- Snapshots -------------------------------------------------------------

base::Result<fs::path> undo_snapshot_folder() {
    const fs::path temp = TULMO_TRY(base::user_temp_dir());
    const fs::path folder =
        temp / "tulmo-undo" / std::to_string(platform::audio::current_process_id());
    TULMO_CHECK(base::ensure_private_dir(folder));
    return folder;
}

CommandResult<fs::path> undo_snapshot_path(const fs::path& source) {
    auto folder = undo_snapshot_folder();
    if (!folder) {
        return std::unexpected(CommandError::failed(
            fmt::format("yedek klasörü açılamadı: {}", folder.error().text())));
    }
    // The counter separates two snapshots that read the same clock value, so the names end in
    // "-0.wav", "-1.wav" and so on.
    const std::uint64_t n = g_snapshot_counter.fetch_add(1);
    const fs::path snapshot =
        *folder / fmt::format("{}-{}.{}", unix_nanos(), n, snapshot_extension(source));
    if (auto copied = copy_to_new_file(source, snapshot); !copied) {
        return std::unexpected(CommandError::failed(
            fmt::format("yedek alınamadı: {}", base::errno_text(copied.error()))));
    }
    return snapshot;
}

void drop_undo_entry(UndoEntry& entry) {
    // An empty path stands for no snapshot. As the entry is emptied at the end, dropping it twice
    // does no harm.
    if (!entry.snapshot.empty()) remove_quietly(entry.snapshot);
    for (const LayerSnapshot& l : entry.layers) {
        if (!l.snapshot.empty()) remove_quietly(l.snapshot);
    }
    entry = UndoEntry{};
}

// ---- Writing ---------------------------------------------------------------

CommandResult<SoundFileInfo> write_edited_audio(const engine::DecodedAudio& audio,
                                                const fs::path& target) {
    // Taken from the target, because the analysis below sees only the temporary file and would
    // name the sound after that.
    const std::string stem = edit_file_stem(target);
    const auto temp = create_temp_beside(target);
    if (!temp) {
        return std::unexpected(CommandError::internal(base::Error(fmt::format(
            "geçici dosya oluşturulamadı: {}", (target.parent_path() / stem).string()))));
    }
    if (auto written = engine::write_wav_file(audio, *temp); !written) {
        remove_quietly(*temp);
        return std::unexpected(CommandError::internal(std::move(written).error()));
    }
    // The analysis runs on the temporary file before the rename, so audio that cannot be read back
    // never replaces the target.
    auto info = analyze_sound_file(*temp);
    if (!info) {
        remove_quietly(*temp);
        return std::unexpected(CommandError::internal(std::move(info).error()));
    }
    std::error_code ec;
    // Until this call succeeds the target keeps its old content, and every earlier failure only
    // has to delete the temporary file.
    fs::rename(*temp, target, ec);
    if (ec) {
        remove_quietly(*temp);
        return std::unexpected(
            CommandError::failed(fmt::format("dosya yerine konamadı: {}", ec.message())));
    }
    sync_folder(target.parent_path());
    // The canonical path is resolved after the rename, when the target is sure to exist even if
    // this edit created it. A failure here is reported although the new audio is already in place.
    auto canonical = canonical_path(target);
    if (!canonical) return std::unexpected(CommandError::internal(std::move(canonical).error()));
    info->path = std::move(*canonical);
    info->name = stem;
    return std::move(*info);
}

// ---- Sessions --------------------------------------------------------------

void end_edit_session(ControllerGuard& c, std::int64_t sound_id) {
    if (c->edit.editing_sounds.contains(sound_id)) {
        // The running edit may still need the history, so only the wish is stored. The ids form a
        // set: asking twice still ends the session once, at the release.
        c->edit.edit_end_requested.insert(sound_id);
        return;
    }
    auto found = c->edit.undo_histories.find(sound_id);
    if (found == c->edit.undo_histories.end()) return;
    // The history leaves the map before any file is touched, so the session is closed whichever
    // return below is taken.
    UndoHistory history = std::move(found->second);
    c->edit.undo_histories.erase(found);
    for (UndoEntry& e : history.undo) drop_undo_entry(e);
    for (UndoEntry& e : history.redo) drop_undo_entry(e);
    if (history.created_files.empty()) return;
    // A trashed sound keeps its file for the restore: trash entries count as
    // users as much as live sounds do.
    auto used = [&]() -> base::Result<std::unordered_set<std::string>> {
        // The lambda gives TULMO_TRY a function to return its error from, as end_edit_session
        // itself returns nothing.
        std::unordered_set<std::string> paths;
        for (const Sound& s : TULMO_TRY(list_sounds(c->library))) paths.insert(s.path);
        auto rows = TULMO_TRY(Stmt::prepare(c->library.db(), "SELECT path FROM trash"));
        while (TULMO_TRY(rows.step())) paths.insert(TULMO_TRY(rows.get_text(0)));
        return paths;
    }();
    // Without the full list of used paths no created file can be judged unused, so all of them
    // stay on disk and only the log tells of it.
    if (!used) {
        base::logf("düzenleme oturumu #{}: kullanılan dosyalar okunamadı: {}", sound_id,
                   used.error().text());
        return;
    }
    for (const fs::path& created : history.created_files) {
        // The comparison is by exact text, so created_files has to spell a path just as the sounds
        // and trash rows do; another spelling of a used file would look unused.
        if (!used->contains(created.string())) remove_quietly(created);
    }
}

// ---- Shared helpers --------------------------------------------------------

CommandError command_failed_from_error(const base::Error& error) {
    return CommandError::failed(error.text());
}

std::string edit_file_stem(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.empty()) return "ses";
    // Only the last dot counts: "a.b.mp3" gives "a.b". A path that ends in a separator has no file
    // name and gives "ses".
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

bool is_wav_file(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.size() <= 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // tolower is undefined for negative values, which a plain char can hold for the bytes of a
    // non-ASCII name, hence the cast.
    for (char& ch : tail) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return tail == ".wav";
}

CommandResult<fs::path> unique_copy_name(const fs::path& path) {
    fs::path folder = path.parent_path();
    // A bare file name has no parent path; "." keeps the candidate in the current folder.
    if (folder.empty()) folder = ".";
    const std::string stem = edit_file_stem(path);
    for (int i = 1; i <= 999; ++i) {
        const fs::path candidate = folder / (i == 1 ? fmt::format("{} (kırpık).wav", stem)
                                                    : fmt::format("{} (kırpık) {}.wav", stem, i));
        std::error_code ec;
        (void)fs::symlink_status(candidate, ec);
        // A lookup error, normally "no such file", marks the name as free. symlink_status does not
        // follow links, so a dangling link still counts as taken.
        if (ec) return candidate;
    }
    return std::unexpected(CommandError::failed("dosya adı bulunamadı (çok fazla kopya)"));
}

CommandResult<fs::path> choose_edit_target(const ControllerHandle& state, const Sound& sound,
                                           SaveMode mode) {
    const fs::path own = sound.path;
    // An overwrite of "m.mp3" fails this test and goes to "m (kırpık).wav" without taking the
    // lock. The guard lives only in this block, so the search for a copy name runs unlocked.
    if (mode == SaveMode::Overwrite && is_wav_file(own)) {
        ControllerGuard c = lock_controller(state);
        const bool shared = TULMO_TRY(file_used_elsewhere(c, sound.id, own));
        if (!shared) return own;
    }
    return unique_copy_name(own);
}

CommandResult<bool> file_used_elsewhere(ControllerGuard& c, std::int64_t own_id,
                                        const fs::path& path) {
    const std::string text = path.string();
    // own_id filters the sounds only: a trash row with this path counts whatever its id. LIMIT 1
    // covers both halves, since one row is enough and step then returns true.
    auto rows = Stmt::prepare(c->library.db(),
                              "SELECT 1 FROM sounds WHERE path = ?1 AND id <> ?2 "
                              "UNION ALL SELECT 1 FROM trash WHERE path = ?1 LIMIT 1",
                              {text, own_id});
    if (!rows) return std::unexpected(CommandError::internal(std::move(rows).error()));
    auto any = rows->step();
    if (!any) return std::unexpected(CommandError::internal(std::move(any).error()));
    return *any;
}

std::optional<engine::Clip> clip_for_sound(const engine::DecodedAudio& audio,
                                           const engine::Effects& effects) {
    // The budget is checked before rendering, so an oversized result is turned down before the
    // work is done. Failures give no clip instead of an error, and the edit can go on without one.
    if (!engine::check_render_budget(audio, effects)) return std::nullopt;
    auto rendered = engine::render_effects(audio, effects);
    if (!rendered) return std::nullopt;
    auto clip = engine::prepare_clip(*rendered);
    if (!clip) return std::nullopt;
    return std::move(*clip);
}

void replace_sound_clip(ControllerGuard& c, std::int64_t sound_id, std::optional<engine::Clip> clip,
                        const engine::Effects& made_with) {
    // The old clip goes and the generation rises before any return, so the former audio is not
    // served from the cache even when there is no new clip to put in.
    engine::clip_cache_remove(c->clip_cache, std::uint64_t(sound_id));
    c->clip_generation += 1;
    if (!clip) return;
    // An effect change during the edit makes this clip stale too; the next
    // play renders the current effects.
    const auto now = stored_effects(c, sound_id);
    if (!now || !(*now == made_with)) return;
    engine::clip_cache_insert(c->clip_cache, std::uint64_t(sound_id), std::move(*clip));
}

std::optional<engine::Effects> stored_effects(ControllerGuard& c, std::int64_t sound_id) {
    auto found = get_sound(c->library, sound_id);
    // A database error and a missing sound look the same here; read_sound is the one that tells
    // them apart.
    if (!found || !*found) return std::nullopt;
    return (*found)->effects;
}

CommandResult<Sound> read_sound(ControllerGuard& c, std::int64_t sound_id) {
    auto found = get_sound(c->library, sound_id);
    // The outer result fails on a database error, the inner optional is empty when no row has the
    // id.
    if (!found) return std::unexpected(CommandError::internal(std::move(found).error()));
    if (!*found) return std::unexpected(CommandError::not_found(sound_id));
    return std::move(**found);
}

CommandResult<std::vector<Layer>> read_layers(const ControllerHandle& state, std::int64_t id) {
    ControllerGuard c = lock_controller(state);
    auto layers = get_sound_layers(c->library, id);
    if (!layers) return std::unexpected(CommandError::internal(std::move(layers).error()));
    return std::move(*layers);
}

}  // namespace tulmo::core

/*
 * Turns an analysed audio file into a library row and a cached clip: the first function pairs the
 * file's info with its clip, and the second consumes that pair.
 */
#include "controller/busy_files.h"

#include "engine/clip_cache.h"
#include "engine/convert.h"

#include "store/sounds.h"

namespace tulmo::core {

base::Result<PreparedSoundFile> store_and_prepare(
    SoundFileInfo info, const std::optional<std::filesystem::path>& store) {
    if (store) {
        auto stored = copy_into_store(*store, std::move(info));
        if (!stored) return base::fail(std::move(stored).error());
        // The original was moved into the copy step, so the clip below must be prepared from the
        // info that came back.
        info = std::move(*stored);
    }
    auto clip = engine::prepare_clip(info.audio);
    if (!clip) return base::fail(std::move(clip).error());
    return PreparedSoundFile{std::move(info), std::move(*clip)};
}

base::Result<InsertedSound> insert_prepared(ControllerGuard& c, PreparedSoundFile file) {
    auto inserted = insert_sound(c->library, std::move(file.info));
    if (!inserted) return base::fail(std::move(inserted).error());
    // insert_sound hands the audio back only when it added the row.
    const bool added = inserted->second.has_value();
    if (added) {
        // The key is the row's id, which is known only after the insert. For a path already in the
        // library the prepared clip is simply dropped with `file`.
        engine::clip_cache_insert(c->clip_cache, std::uint64_t(inserted->first.id),
                                  std::move(file.clip));
    }
    return InsertedSound{std::move(inserted->first), added};
}

}  // namespace tulmo::core

/*
 * Turns an audio file into the data of a sounds row and imports it into the library. An import
 * first looks for the canonical path among the known sounds; only when that finds nothing is the
 * file read, hashed, decoded and measured, then copied into the store if the library has one, and
 * inserted. A SoundFileInfo carries the results through these steps, and the first failing step
 * ends the import with its error.
 */
#include "store/analyze.h"

#include <cstddef>
#include <span>

#include "engine/decode.h"
#include "engine/loudness.h"

#include "store/blake3.h"
#include "store/file_ops.h"
#include "store/sound_store.h"
#include "store/sounds.h"

namespace fs = std::filesystem;

namespace tulmo::core {

std::string default_sound_name(const std::string& canonical) {
    std::string file = fs::path(canonical).filename().string();
    if (file.empty()) return canonical;
    auto dot = file.rfind('.');
    // A dot in first place is no extension: ".wav" stays whole, while "Zil Sesi.tar.wav" becomes
    // "Zil Sesi.tar".
    if (dot == std::string::npos || dot == 0) return file;
    return file.substr(0, dot);
}

base::Result<SoundFileInfo> analyze_sound_file(const fs::path& path) {
    SoundFileInfo info;
    // Made canonical first, so that the error texts, the name and the later lookup by path agree
    // on one spelling.
    info.path = TULMO_TRY(canonical_path(path));
    auto bytes = read_whole_file(info.path);
    if (!bytes) {
        return base::fail(
            base::Error("okunamadı: " + info.path, whole_file_error_text(bytes.error())));
    }
    info.file_size = bytes->size();
    // Hash, size and the first decoding all use the same bytes, so they describe the same content
    // even if the file changes meanwhile.
    info.hash = blake3_hex(*bytes);

    auto hint = engine::extension_hint(info.path);
    // The span only views the bytes, which therefore have to live until decoding is over.
    engine::MemorySource source(std::as_bytes(std::span(*bytes)));
    auto decoded =
        engine::decode_stream(source, hint ? std::optional<std::string_view>(*hint) : std::nullopt);
    if (!decoded) {
        // The in-memory pass failed: the file goes again by path, through every
        // decoder there is.
        decoded = engine::decode_audio_file(info.path);
        if (!decoded) {
            // The decoder has usually named the file already; say it once.
            base::Error e = std::move(decoded).error();
            if (e.message() == "çözülemedi: " + info.path) return base::fail(std::move(e));
            return base::fail(std::move(e).context("çözülemedi: " + info.path));
        }
    }
    info.audio = std::move(*decoded);
    // Less than one whole frame counts as no sound: a single sample in a stereo file is refused,
    // and so are zero channels.
    if (info.audio.channels == 0 || info.audio.samples.size() < info.audio.channels) {
        return base::fail("dosyada ses yok: {}", info.path);
    }
    // Silence is no error here: it passes with a loudness that is not finite.
    auto loudness = TULMO_TRY(engine::measure_loudness(info.audio));
    info.lufs = loudness.lufs;
    info.true_peak = loudness.true_peak;
    info.name = default_sound_name(info.path);
    return info;
}

base::Result<std::optional<Sound>> find_imported_sound(const Library& lib, const fs::path& path) {
    std::string canonical = TULMO_TRY(canonical_path(path));
    return find_sound_by_path(lib, canonical);
}

base::Result<SoundFileInfo> prepare_import(const fs::path& path,
                                           const std::optional<fs::path>& store) {
    SoundFileInfo info = TULMO_TRY(analyze_sound_file(path));
    // The info is handed over and comes back from the copy, so what follows must use the returned
    // one.
    if (store) info = TULMO_TRY(copy_into_store(*store, std::move(info)));
    return info;
}

base::Result<std::pair<Sound, std::optional<engine::DecodedAudio>>> import_file_into_library(
    const Library& lib, const fs::path& path) {
    using Out = std::pair<Sound, std::optional<engine::DecodedAudio>>;
    // A known path ends here without reading or decoding the file, which is why no audio is
    // returned.
    if (auto existing = TULMO_TRY(find_imported_sound(lib, path))) {
        return Out(std::move(*existing), std::nullopt);
    }
    return insert_sound(lib, TULMO_TRY(prepare_import(path, lib.store_folder)));
}

}  // namespace tulmo::core

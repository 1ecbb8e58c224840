#pragma once

// The file side of the library: the content-addressed sound store ("sounds"
// in the data folder), canonical path texts, the local-path test for client
// paths, the trash-folder search that rescues deleted sound files, and the
// layer-file test that guards deletions.
//
// On Linux a canonical path is the file system's real path (links resolved);
// path comparisons are exact, byte for byte: these file systems tell "A.wav"
// from "a.wav", so a case-folded comparison could take another folder for the
// store (and let a purge delete there).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "engine/audio.h"

namespace tulmo::core {

// The analysis of one audio file, from which a sounds row is written.
struct SoundFileInfo {
    std::string path;  // canonical
    std::string name;  // file name without its last extension
    std::string hash;  // BLAKE3, 64 lower-case hex digits
    engine::DecodedAudio audio;
    std::uint64_t file_size = 0;
    double lufs = 0;  // not finite for silence
    double true_peak = 0;
};

// The refusal text for a client path that is not a local file path, or
// nothing when it may be used. Local: an absolute POSIX path. Refused, each
// with its own text: the empty text ("dosya yolu boş"), paths that begin with
// exactly two slashes ("//server/share", whose meaning POSIX leaves to the
// system: the form of a network path) or two backslashes (the network text),
// relative paths ("tam yol gerekli: {}") and paths holding NUL.
std::optional<std::string> check_local_path(std::string_view path);

// The file system's canonical form of an existing path as text; "dosya yok:
// {}" (the path given) with the system's error as cause.
base::Result<std::string> canonical_path(const std::filesystem::path& path);

// The comparison key of a path: its canonical text, or the text as given when
// it cannot be resolved.
std::string path_key(const std::filesystem::path& path);

// Whether `path` lies inside `folder` at any depth (never the folder itself).
bool path_in_folder(const std::filesystem::path& folder, const std::filesystem::path& path);

// The store extension of a source name: its last extension lower-cased when
// it is at most 8 ASCII letters or digits (an empty one after a final dot is
// kept empty), else "bin".
std::string store_extension(const std::filesystem::path& source);

// Answers whether an existing store file is already some other sound's.
using ClaimTest = std::function<bool(const std::filesystem::path&)>;

// Places `source` in the store under "<prefix>.<ext>" or "<prefix>-<n>.<ext>"
// (n = 2..999; prefix = the first 16 hex digits of `hash`), reusing a name
// whose file is unclaimed and has the same digest. A source already inside
// the store is returned as given. The source is never moved or deleted.
base::Result<std::filesystem::path> store_file(const std::filesystem::path& store_folder,
                                               const std::filesystem::path& source,
                                               const std::string& hash,
                                               const ClaimTest& is_claimed);

// store_file with a test that never claims, then the stored file's canonical
// path in place of info.path.
base::Result<SoundFileInfo> copy_into_store(const std::filesystem::path& store_folder,
                                            SoundFileInfo info);

// The trash folders searched for deleted sound files: the home trash
// ($XDG_DATA_HOME/Trash, else ~/.local/share/Trash) first, then for each
// mounted volume "<mount>/.Trash/<uid>" and "<mount>/.Trash-<uid>"; in each,
// its "files" folder (the "info" records are never looked at). Only existing
// folders are listed.
std::vector<std::filesystem::path> recycle_bin_roots();

// The first file in a trash folder with this size and digest.
std::optional<std::filesystem::path> find_in_recycle_bin(std::uint64_t size,
                                                         const std::string& hash);

// One trash folder tree, to five levels below `folder`; links are not entered.
std::optional<std::filesystem::path> search_recycle_folder(const std::filesystem::path& folder,
                                                           int depth, std::uint64_t size,
                                                           const std::string& hash);

// The data folder's "layers" folder.
std::filesystem::path layers_folder();

// An existing regular file (links followed) inside the layers folder.
bool is_layer_file(const std::filesystem::path& path);

// Whether `path` lies strictly inside `layers` once both are resolved (a
// path that does not exist is taken lexically, ".." steps folded first).
bool lies_in_layers_folder(const std::filesystem::path& layers, const std::filesystem::path& path);

// An existing folder strictly inside the layers folder: the only folders a
// purge may remove.
bool is_layer_folder(const std::filesystem::path& path);

}  // namespace tulmo::core

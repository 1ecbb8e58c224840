#pragma once

// The signed description of the downloadable AI voice model: its two JSON
// forms, the acceptance rules, the installed copy ("tulmo-ses.json" in the
// models folder) and the published copy with its process-wide cache.
//
// Every function here is safe on any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tulmo::core {

struct ModelManifest {
    std::string file;    // model file name inside the models folder
    std::string sha256;  // 64 hex digits, letter case as received
    std::uint64_t size = 0;
    std::string sig;  // base64 of r‖s
    bool operator==(const ModelManifest&) const = default;
};

inline constexpr std::string_view kInstalledManifestName = "tulmo-ses.json";
inline constexpr std::string_view kPublishedManifestName = "tulmo-ses-v2.json";
inline constexpr std::uint64_t kMaxModelBytes = 268'435'456;  // 256 MiB
// The published copy is small; a larger answer is not a manifest.
inline constexpr std::uint64_t kMaxPublishedManifestBytes = 16'384;

// "models" inside the tools folder (not created here).
std::filesystem::path models_dir();

// The object form (keys in any order, others ignored, none repeated) or the
// array form of exactly four values; "unusable manifest" errors otherwise.
base::Result<ModelManifest> read_model_manifest(std::string_view text);
// The compact object, keys "file", "sha256", "size", "sig", values as given.
std::string write_model_manifest(const ModelManifest& m);

// The four lines the maker signs.
std::string manifest_signed_text(const ModelManifest& m);
// The name, digest, signature-text and size rules, then the signature under
// the build's key (false when the build has none).
bool verify_model_manifest(const ModelManifest& m);

// The installed copy when it verifies and its model file has exactly `size`
// bytes; none otherwise, silently.
std::optional<ModelManifest> read_local_model_manifest();

}  // namespace tulmo::core

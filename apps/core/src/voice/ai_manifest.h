#pragma once

// The signed description of the downloadable AI voice model: its two JSON
// forms, the acceptance rules, the installed copy ("tulmo-ses.json" in the
// models folder) and the published copy with its process-wide cache.
//
// Every function here is safe on any thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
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

// The published copy behind one remembered outcome: a manifest is kept for
// `found`, its absence for `none`, so the maker's service sees at most one
// request an hour (one per two minutes after a failure). The lock is never
// held during the request: two callers that find the entry stale both ask,
// and the last answer stored wins.
class PublishedManifestCache {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    PublishedManifestCache(Clock clock, std::chrono::seconds found, std::chrono::seconds none);

    std::optional<ModelManifest> fetch();
    // Empties the entry: the next fetch asks the service.
    void forget();

  private:
    struct Entry {
        std::chrono::steady_clock::time_point at;
        std::optional<ModelManifest> outcome;
    };
    Clock m_clock;
    std::chrono::seconds m_found;
    std::chrono::seconds m_none;
    std::mutex m_mutex;
    std::optional<Entry> m_entry;
};

inline constexpr std::chrono::seconds kManifestFoundLifetime{3600};
inline constexpr std::chrono::seconds kManifestNoneLifetime{120};

// One GET of the tools base followed by kPublishedManifestName, at most
// kMaxPublishedManifestBytes, status 200, a usable text that verifies; none
// for every failure, silently. Without a tools base or a signing key in this
// build nothing is sent.
std::optional<ModelManifest> request_published_manifest();

// The process-wide cache on the monotonic clock.
std::optional<ModelManifest> fetch_model_manifest();

#ifdef TULMO_TEST_HOOKS
// Empties the process-wide cache, so one test process can publish anew.
void forget_published_manifest();
#endif

}  // namespace tulmo::core

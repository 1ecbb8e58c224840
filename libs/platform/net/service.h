#pragma once

// The maker's web service as this build knows it, and the network layer's
// built-in limits.
//
// The service's addresses and signing key are build settings (CMake cache
// variables, empty by default). Whatever needs one that this build lacks
// fails with kServiceNotConfigured and sends nothing anywhere.
//
// With TULMO_TEST_HOOKS (and only then) a JSON file named by an environment
// variable replaces these values, so that fake peers on 127.0.0.1 stand in
// for the service; see service.cpp.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace tulmo::platform::net {

inline constexpr std::string_view kServiceNotConfigured =
    "üreticinin web hizmeti bu derlemede yapılandırılmamış";

// Time limits of one HTTP exchange. Name resolution and connection share one
// limit: libcurl has none for resolution alone (WinHTTP gave each 8 s).
// Send and receive are idle limits, counted from the last byte that moved.
// A server that sends a byte now and then never trips those, so a body also
// ends when a whole `stall` window brings less than kHttpStallFloorBytesPerS
// per second, and the exchange as a whole ends at `total`: set far beyond
// what the largest download needs on a slow line (a 4 GB model at 400 KB/s),
// it only stops a server that would otherwise keep a download running for
// ever and every later request of it waiting behind "already running".
struct HttpTimeouts {
    std::chrono::milliseconds connect{16'000};
    std::chrono::milliseconds send{15'000};
    std::chrono::milliseconds receive{30'000};
    std::chrono::milliseconds stall{60'000};
    std::chrono::milliseconds total{3 * 3'600'000};
};

// The slowest body that is still taken for a transfer: below 1 KiB/s a
// download of megabytes would take hours, and what comes that slowly is a
// stalled or hostile server.
inline constexpr std::uint64_t kHttpStallFloorBytesPerS = 1024;

// The built-in limits (or the test override).
HttpTimeouts default_http_timeouts();

// The base address of the maker's web service: TULMO_SERVER when it is set
// and valid UTF-8, else the build's address; every trailing '/' removed
// (read afresh at each call). Fails with kServiceNotConfigured when neither
// gives one.
base::Result<std::string> online_base_url();

// The tools base, up to and including "/tools/"; a caller appends a file
// name. The build's tools address, else the build's service address followed
// by "/tools/". No environment variable changes it.
base::Result<std::string> tools_base_url();

// The manifest-signing public key, 64 bytes (X then Y of a P-256 point),
// decoded from its 128-digit text at each use. A text that does not decode
// to 64 bytes stops the program with "gömülü güncelleme anahtarı".
base::Result<std::string> update_public_key();

// The Discord application id of the rich presence (TULMO_DISCORD_CLIENT_ID,
// or the test override's "discord_client_id"); none when the build has none.
std::optional<std::string> discord_client_id();

// The pinned SHA-256 digest (64 lowercase hexadecimal digits) of a named
// download, when the build pins one.
std::optional<std::string> pinned_digest(std::string_view name);

// The base address of the speech-to-text models (no trailing '/'); a model's
// address is the base, "/" and its file name. Nothing when the build has none.
std::optional<std::string> stt_models_base_url();

// The base address of the translation models (no trailing '/'), like the
// speech models'. Nothing when the build has none.
std::optional<std::string> mt_models_base_url();

// The maker's share site (no trailing '/'): share links are its address,
// "/s/" or "/p/" and the code. Nothing when the build has none.
std::optional<std::string> site_url();

// The address of the translator engine's archive, and its exact size (the
// build setting, or the test override's "llama_archive_bytes").
std::optional<std::string> llama_archive_url();
std::uint64_t llama_archive_bytes();

// The time limit of one speech-to-text engine run (240 s, or the test
// override's "stt_timeout_ms").
std::chrono::milliseconds stt_run_timeout();

// An extra trust anchor for TLS (a PEM file), beside the system's; only the
// test override sets one.
std::optional<std::string> extra_ca_file();

// Lifetimes of the published AI voice manifest's cache entry, a manifest's
// and none's, in seconds; only the test override sets them.
struct ManifestCacheLifetimes {
    std::uint64_t found = 0;
    std::uint64_t none = 0;
};
std::optional<ManifestCacheLifetimes> manifest_cache_lifetimes();
// A test override's value for a key that another module reads
// ("classify_waits_ms", "classify_delay_ms", "onnxruntime_library"); its form
// is checked when the override file is read. Always nothing without
// TULMO_TEST_HOOKS.
std::optional<base::Json> test_override(std::string_view key);

// The yt-dlp project's release downloads (no trailing '/'): a release's
// program is the base, "/", its version and "/yt-dlp" (the project's Linux
// asset, a Python program started as a file).
std::string ytdlp_base_url();
// The pinned Deno release's Linux archive.
std::string deno_archive_url();

// A built-in time limit of the link runs and of the server notice, by name:
// "ytdlp_download_ms", "ytdlp_probe_ms", "notice_refresh_ms",
// "notice_retry_ms", "discord_read_ms", the bound on one read from the
// Discord client, and "remote_idle_ms", how long a remote-control connection
// may stay silent (only the test override changes them).
std::chrono::milliseconds service_limit(std::string_view name);

}  // namespace tulmo::platform::net

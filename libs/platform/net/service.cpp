/*
 * Holds the addresses, keys, digests and time limits of the network layer and hands them out
 * through small getters. Build constants fill one Values object; with TULMO_TEST_HOOKS defined, a
 * JSON file may then replace parts of it. The object is built inside values() on first use and
 * stays constant, so later changes to that file have no effect on a running program.
 * online_base_url also looks at TULMO_SERVER on each call, ahead of the stored value. Where a
 * setting may be left out, an empty text stands for that, and its getter answers with an error or
 * nullopt.
 */
#include "platform/net/service.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/encoding.h"
#include "base/folders.h"
#include "base/unicode.h"
#include "platform/net/service_build.h"

#ifdef TULMO_TEST_HOOKS
#include "base/json.h"
#include "platform/whole_file.h"
#endif

namespace tulmo::platform::net {

using base::fail;
using base::Result;

namespace {

// How long one speech-to-text run may take.
constexpr std::chrono::milliseconds kSttRunTimeout{240'000};

// Ends through abort, so no destructors or exit handlers run. The flush comes first because abort
// need not write out buffered text.
[[noreturn]] void stop_program(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string strip_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// The values the network layer reads: the build's, or the test override's.
struct Values {
    std::string server_base = build::kServiceUrl;
    std::string tools_base = build::kToolsUrl;
    std::string update_public_key = build::kUpdatePublicKey;
    std::string discord_client_id = build::kDiscordClientId;
    std::string stt_models_base = build::kSttModelsUrl;
    std::string mt_models_base = build::kMtModelsUrl;
    std::string site_base = build::kSiteUrl;
    std::string llama_archive_url = build::kLlamaArchiveUrl;
    std::uint64_t llama_archive_bytes = build::kLlamaArchiveBytes;
    // Maps a name to its SHA-256 digest in hex. std::less<> lets pinned_digest look up a
    // string_view without building a string; `other` and `limits` use it for the same reason.
    std::map<std::string, std::string, std::less<>> pins;
    HttpTimeouts timeouts;
    std::optional<std::string> ca_file;
    // Stays empty unless the override file has a "manifest_cache_s" member.
    std::optional<ManifestCacheLifetimes> manifest_cache;
#ifdef TULMO_TEST_HOOKS
    std::map<std::string, base::Json, std::less<>> other;  // keys of other modules
#endif
    std::chrono::milliseconds stt_timeout = kSttRunTimeout;
    std::string ytdlp_base = "https://github.com/yt-dlp/yt-dlp/releases/download";
    std::string deno_url =
        "https://github.com/denoland/deno/releases/download/v2.9.7/"
        "deno-x86_64-unknown-linux-gnu.zip";
    // Each name here serves both as a key of the override file and as the argument of
    // service_limit, so a new entry can be overridden and read without further code. The larger
    // figures are six hours (21'600'000 ms) and ten minutes (600'000 ms).
    std::map<std::string, std::chrono::milliseconds, std::less<>> limits{
        {"ytdlp_download_ms", std::chrono::milliseconds(360'000)},
        {"ytdlp_probe_ms", std::chrono::milliseconds(60'000)},
        {"notice_refresh_ms", std::chrono::milliseconds(21'600'000)},
        {"notice_retry_ms", std::chrono::milliseconds(600'000)},
        {"discord_read_ms", std::chrono::milliseconds(3'000)},
        // A remote-control client silent this long gives its connection up.
        {"remote_idle_ms", std::chrono::milliseconds(120'000)},
    };
};

#ifdef TULMO_TEST_HOOKS
// Test override file: a JSON object whose members replace the values above.
//   {"server_base": "http://127.0.0.1:P", "tools_base": "http://127.0.0.1:P/tools/",
//    "update_public_key": "<128 hex>", "pins": {"name": "<64 hex>"},
//    "stt_models_base": "http://127.0.0.1:P/models",
//    "mt_models_base": "http://127.0.0.1:P/mt", "site_base": "https://site.example",
//    "llama_archive_url": "http://…/x.zip",
//    "llama_archive_bytes": n, "mt_model_bytes": {"fast": n}, "translator_ready_ms": n,
//    "translator_idle_ms": n, "llama_port": n,
//    "timeouts_ms": {"connect": n, "send": n, "receive": n, "stall": n, "total": n},
//    "ca_file": "/path/ca.pem",
//    "manifest_cache_s": {"found": n, "none": n},
//    "ytdlp_base": "http://127.0.0.1:P/files/ytdlp", "deno_url": "http://127.0.0.1:P/files/d.zip",
//    "ytdlp_download_ms": n, "ytdlp_probe_ms": n, "notice_refresh_ms": n, "notice_retry_ms": n,
//    "stt_timeout_ms": n, "discord_client_id": "<digits>", "discord_read_ms": n,
//    "remote_idle_ms": n,
//    "youtube": {"signin": "http://127.0.0.1:P", "video": "http://localhost:P",
//                "video_domain": "localhost", "account": "http://127.0.0.1:P"}}
// A fault in it stops the program: a test that meant to set something must
// not run against the built-in values instead.
constexpr const char* kOverridesVariable = "TULMO_TEST_OVERRIDES";
// What a "manifest_cache_s" member leaves out keeps the built-in lifetime.
constexpr std::uint64_t kDefaultManifestFoundS = 3600;
constexpr std::uint64_t kDefaultManifestNoneS = 120;

// Must not return: the checks in apply_overrides go straight on to use the value they have just
// tested, with no else branch.
[[noreturn]] void bad_overrides(const std::string& why) {
    stop_program(std::string(kOverridesVariable) + ": " + why);
}

// `key` is used for the message alone. For nested values the callers pass the outer key, so a pin
// that is not a string is reported as "pins", not by its own name.
std::string text_member(const base::Json& v, const char* key) {
    if (!v.is_string()) bad_overrides(fmt::format("\"{}\" bir metin olmalı", key));
    return v.get<std::string>();
}

// Expects `values` to hold the build's settings already and changes just what the file names. An
// unset or empty variable leaves everything as it was.
void apply_overrides(Values& values) {
    auto path = base::env_var(kOverridesVariable);
    if (!path || path->empty()) return;
    auto bytes = read_file(*path);
    if (!bytes) bad_overrides(bytes.error().text());
    auto doc = base::parse_json(*bytes, base::RepeatedKeys::Refuse);
    if (!doc) bad_overrides(doc.error().text());
    if (!doc->is_object()) bad_overrides("bir JSON nesnesi olmalı");
    // A fake service stands in for the whole of the maker's: the build's tools
    // address must not survive an overridden base.
    if (doc->contains("server_base") && !doc->contains("tools_base")) values.tools_base.clear();
    // Every top-level key needs a branch here, since the last one refuses unknown keys and a
    // misspelt name would otherwise go unnoticed. Settings that belong to other modules are
    // checked here but kept as JSON in `other`, where test_override finds them.
    for (const auto& [key, v] : doc->items()) {
        if (key == "server_base") {
            values.server_base = text_member(v, "server_base");
        } else if (key == "tools_base") {
            values.tools_base = text_member(v, "tools_base");
        } else if (key == "discord_client_id") {
            values.discord_client_id = text_member(v, "discord_client_id");
            // The empty case needs its own test: find_first_not_of finds nothing wrong in an empty
            // string, and discord_client_id would then report that no id is set.
            if (values.discord_client_id.empty() ||
                values.discord_client_id.find_first_not_of("0123456789") != std::string::npos)
                bad_overrides("\"discord_client_id\" ondalık basamaklar olmalı");
        } else if (key == "update_public_key") {
            values.update_public_key = text_member(v, "update_public_key");
        } else if (key == "stt_models_base") {
            values.stt_models_base = text_member(v, "stt_models_base");
        } else if (key == "mt_models_base") {
            values.mt_models_base = text_member(v, "mt_models_base");
        } else if (key == "site_base") {
            values.site_base = text_member(v, "site_base");
        } else if (key == "llama_archive_url") {
            values.llama_archive_url = text_member(v, "llama_archive_url");
        } else if (key == "llama_archive_bytes") {
            // The unsigned test turns away negative numbers, fractions and strings alike, so the
            // conversion below cannot wrap or throw. The other numeric members rely on the same
            // test.
            if (!v.is_number_unsigned()) bad_overrides("\"llama_archive_bytes\" bir sayı olmalı");
            values.llama_archive_bytes = v.get<std::uint64_t>();
        } else if (key == "mt_model_bytes") {
            if (!v.is_object()) bad_overrides("\"mt_model_bytes\" bir nesne olmalı");
            // The loop only checks names and types; the object is then stored whole, so a model
            // left out of it is simply absent for the reader.
            for (const auto& [name, n] : v.items()) {
                if (!n.is_number_unsigned())
                    bad_overrides(fmt::format("\"mt_model_bytes\".\"{}\" bir sayı olmalı", name));
                if (name != "fast" && name != "translate12" && name != "smart")
                    bad_overrides(
                        fmt::format("bilinmeyen anahtar \"mt_model_bytes\".\"{}\"", name));
            }
            values.other[key] = v;
        } else if (key == "translator_ready_ms" || key == "translator_idle_ms") {
            if (!v.is_number_unsigned()) bad_overrides(fmt::format("\"{}\" bir sayı olmalı", key));
            values.other[key] = v;
        } else if (key == "llama_port") {
            // The type test comes first so that get is not called on something that is no number.
            // Port 0 is refused along with anything above 65535.
            if (!v.is_number_unsigned() || v.get<std::uint64_t>() == 0 ||
                v.get<std::uint64_t>() > 65535)
                bad_overrides("\"llama_port\" 1–65535 olmalı");
            values.other[key] = v;
        } else if (key == "stt_timeout_ms") {
            if (!v.is_number_unsigned()) bad_overrides("\"stt_timeout_ms\" bir sayı olmalı");
            values.stt_timeout = std::chrono::milliseconds(v.get<std::uint64_t>());
        } else if (key == "ytdlp_base") {
            values.ytdlp_base = text_member(v, "ytdlp_base");
        } else if (key == "deno_url") {
            values.deno_url = text_member(v, "deno_url");
        } else if (auto limit = values.limits.find(key); limit != values.limits.end()) {
            if (!v.is_number_unsigned()) bad_overrides(fmt::format("\"{}\" bir sayı olmalı", key));
            // `limit` points into the map, so this replaces the built-in figure in place. A key
            // gets here only if the map already has it.
            limit->second = std::chrono::milliseconds(v.get<std::uint64_t>());
        } else if (key == "ca_file") {
            values.ca_file = text_member(v, "ca_file");
        } else if (key == "pins") {
            if (!v.is_object()) bad_overrides("\"pins\" bir nesne olmalı");
            for (const auto& [name, digest] : v.items()) {
                auto d = text_member(digest, "pins");
                auto raw = base::hex_decode(d);
                // Decoding checks the digits and the length together: 64 hex digits make 32 bytes,
                // the size of a SHA-256 digest.
                if (!raw || raw->size() != 32)
                    bad_overrides(fmt::format("\"pins\".\"{}\" 64 onaltılık basamak olmalı", name));
                // Encoding the bytes again gives the digest one spelling, whichever case the file
                // used. A pin of the same name from the build is replaced; the build's other pins
                // stay.
                values.pins[name] = base::hex_encode(*raw);
            }
        } else if (key == "classify_waits_ms") {
            if (!v.is_object()) bad_overrides("\"classify_waits_ms\" bir nesne olmalı");
            for (const auto& [name, ms] : v.items()) {
                if (!ms.is_number_unsigned())
                    bad_overrides(
                        fmt::format("\"classify_waits_ms\".\"{}\" bir sayı olmalı", name));
                if (name != "start" && name != "idle" && name != "download_check" &&
                    name != "model_pause" && name != "play_poll" && name != "download_backoff")
                    bad_overrides(
                        fmt::format("bilinmeyen anahtar \"classify_waits_ms\".\"{}\"", name));
            }
            values.other[key] = v;
        } else if (key == "classify_delay_ms") {
            if (!v.is_number_unsigned()) bad_overrides("\"classify_delay_ms\" bir sayı olmalı");
            values.other[key] = v;
        } else if (key == "youtube") {
            // tulmo-ui's sign-in sites; all four, each an http or https address
            // (the base domain a bare name).
            if (!v.is_object()) bad_overrides("\"youtube\" bir nesne olmalı");
            // This loop finds missing names and the next one refuses extra names, so together they
            // demand exactly these four.
            for (const char* name : {"signin", "video", "video_domain", "account"}) {
                if (!v.contains(name)) bad_overrides(fmt::format("\"youtube\".\"{}\" eksik", name));
            }
            for (const auto& [name, site] : v.items()) {
                if (name != "signin" && name != "video" && name != "video_domain" &&
                    name != "account")
                    bad_overrides(fmt::format("bilinmeyen anahtar \"youtube\".\"{}\"", name));
                const std::string text = text_member(site, "youtube");
                const bool address = text.starts_with("http://") || text.starts_with("https://");
                if (name == "video_domain" ? (text.empty() || address) : !address)
                    bad_overrides(fmt::format("\"youtube\".\"{}\" geçersiz", name));
            }
            values.other[key] = v;
        } else if (key == "onnxruntime_library") {
            (void)text_member(v, "onnxruntime_library");
            // The text was read above only to check its type; what is stored is the JSON value
            // itself.
            values.other[key] = v;
        } else if (key == "timeouts_ms") {
            if (!v.is_object()) bad_overrides("\"timeouts_ms\" bir nesne olmalı");
            // Each member is optional: {"connect": 500} sets that limit to 500 ms and leaves the
            // other four at their defaults.
            for (const auto& [name, ms] : v.items()) {
                if (!ms.is_number_unsigned())
                    bad_overrides(fmt::format("\"timeouts_ms\".\"{}\" bir sayı olmalı", name));
                auto d = std::chrono::milliseconds(ms.get<std::uint64_t>());
                if (name == "connect") {
                    values.timeouts.connect = d;
                } else if (name == "send") {
                    values.timeouts.send = d;
                } else if (name == "receive") {
                    values.timeouts.receive = d;
                } else if (name == "stall") {
                    values.timeouts.stall = d;
                } else if (name == "total") {
                    values.timeouts.total = d;
                } else {
                    bad_overrides(fmt::format("bilinmeyen anahtar \"timeouts_ms\".\"{}\"", name));
                }
            }
        } else if (key == "manifest_cache_s") {
            if (!v.is_object()) bad_overrides("\"manifest_cache_s\" bir nesne olmalı");
            // Starts from the defaults so that a partial object works: {"found": 10} yields 10 s
            // for found and 120 s for none.
            ManifestCacheLifetimes l{kDefaultManifestFoundS, kDefaultManifestNoneS};
            for (const auto& [name, secs] : v.items()) {
                if (!secs.is_number_unsigned())
                    bad_overrides(fmt::format("\"manifest_cache_s\".\"{}\" bir sayı olmalı", name));
                if (name == "found") {
                    l.found = secs.get<std::uint64_t>();
                } else if (name == "none") {
                    l.none = secs.get<std::uint64_t>();
                } else {
                    bad_overrides(
                        fmt::format("bilinmeyen anahtar \"manifest_cache_s\".\"{}\"", name));
                }
            }
            // Set even for an empty object, which therefore counts as an override with both
            // default lifetimes.
            values.manifest_cache = l;
        } else {
            bad_overrides(fmt::format("bilinmeyen anahtar \"{}\"", key));
        }
    }
}
#endif

// Read once, at first use.
const Values& values() {
    // C++ runs this initialiser once, even when several threads arrive together, and the others
    // wait for it. Code called from here must work on `out` and not on the getters below, because
    // re-entering values() during the initialisation is undefined.
    static const Values v = [] {
        Values out;
        // The build setting TULMO_PINS, held in lower case; an empty digest
        // pins nothing.
        for (const auto& pin : build::kPins)
            if (*pin.sha256) out.pins.emplace(pin.name, base::to_lower(pin.sha256));
#ifdef TULMO_TEST_HOOKS
        // Runs after the build's pins are in place, so that a pin from the file wins over one of
        // the same name.
        apply_overrides(out);
#endif
        return out;
    }();
    // The object lives until the program ends and is never changed, so the getters can read it
    // from several threads without a lock.
    return v;
}

}  // namespace

HttpTimeouts default_http_timeouts() { return values().timeouts; }

Result<std::string> online_base_url() {
    // The environment takes precedence over both the build's address and the test override. A
    // value that is not valid UTF-8 is passed over, and the stored address is used.
    if (auto env = base::env_var("TULMO_SERVER"); env && base::valid_utf8(*env))
        return strip_trailing_slashes(*env);
    const auto& built_in = values().server_base;
    if (built_in.empty()) return fail(std::string(kServiceNotConfigured));
    return strip_trailing_slashes(built_in);
}

Result<std::string> tools_base_url() {
    const auto& v = values();
    if (!v.tools_base.empty()) return v.tools_base;
    if (v.server_base.empty()) return fail(std::string(kServiceNotConfigured));
    return strip_trailing_slashes(v.server_base) + "/tools/";
}

Result<std::string> update_public_key() {
    const auto& text = values().update_public_key;
    // A missing key is an error the caller can handle. A key that is present but malformed stops
    // the program below, since it is a mistake in the build or the override file.
    if (text.empty()) return fail(std::string(kServiceNotConfigured));
    auto key = base::hex_decode(text);
    // The text has to be 128 hex digits, which decode to the 64 raw bytes returned here.
    if (!key || key->size() != 64) stop_program("gömülü güncelleme anahtarı");
    return *key;
}

std::optional<std::string> discord_client_id() {
    const auto& id = values().discord_client_id;
    if (id.empty()) return std::nullopt;
    return id;
}

// nullopt means that nothing is pinned under this name, not that a check failed; the caller
// decides what to do without a digest.
std::optional<std::string> pinned_digest(std::string_view name) {
    const auto& pins = values().pins;
    if (auto it = pins.find(name); it != pins.end()) return it->second;
    return std::nullopt;
}

// Without a configured address the answer is nullopt instead of an error, unlike online_base_url.
// site_url and mt_models_base_url follow the same pattern.
std::optional<std::string> stt_models_base_url() {
    const auto& base = values().stt_models_base;
    if (base.empty()) return std::nullopt;
    return strip_trailing_slashes(base);
}

std::optional<std::string> site_url() {
    const auto& base = values().site_base;
    if (base.empty()) return std::nullopt;
    return strip_trailing_slashes(base);
}

std::optional<std::string> mt_models_base_url() {
    const auto& base = values().mt_models_base;
    if (base.empty()) return std::nullopt;
    return strip_trailing_slashes(base);
}

std::optional<std::string> llama_archive_url() {
    const auto& url = values().llama_archive_url;
    if (url.empty()) return std::nullopt;
    // Returned unchanged: this is the full address of one archive, not a base to which a path is
    // added, so no slash is stripped.
    return url;
}

std::uint64_t llama_archive_bytes() { return values().llama_archive_bytes; }

// Has a value only when the override file sets "ca_file"; the build has no setting for it.
std::optional<std::string> extra_ca_file() { return values().ca_file; }

std::optional<ManifestCacheLifetimes> manifest_cache_lifetimes() { return values().manifest_cache; }
// Without TULMO_TEST_HOOKS the answer is always nullopt, so callers need no conditional code of
// their own. With it, the value has already passed the checks in apply_overrides, though members
// that are optional there may be absent.
std::optional<base::Json> test_override(std::string_view key) {
#ifdef TULMO_TEST_HOOKS
    const auto& other = values().other;
    if (auto it = other.find(key); it != other.end()) return it->second;
#else
    (void)key;
#endif
    return std::nullopt;
}
std::chrono::milliseconds stt_run_timeout() { return values().stt_timeout; }

std::string ytdlp_base_url() { return strip_trailing_slashes(values().ytdlp_base); }

std::string deno_archive_url() { return values().deno_url; }

// `name` has to match a key of Values::limits exactly: "ytdlp_probe_ms" gives 60 000 ms unless
// overridden. An unknown name yields 0 ms and no error.
std::chrono::milliseconds service_limit(std::string_view name) {
    const auto& limits = values().limits;
    if (auto it = limits.find(name); it != limits.end()) return it->second;
    return std::chrono::milliseconds(0);
}

}  // namespace tulmo::platform::net

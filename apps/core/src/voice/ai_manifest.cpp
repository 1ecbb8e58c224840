/*
 * Turns JSON text into a ModelManifest, holds it to fixed name, digest and size rules and an ECDSA
 * P-256 signature, and looks for such a manifest on disk or at the tools service. Reading and
 * verifying are separate steps: read_model_manifest checks only shape and types, so its result
 * proves nothing until verify_model_manifest accepts it. The local and the published lookup both
 * run the two in that order and turn a failure into nullopt. fetch_model_manifest puts one cache
 * per process in front of the published lookup.
 */
#include "voice/ai_manifest.h"

#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "base/encoding.h"
#include "base/folders.h"
#include "base/json.h"
#include "base/json_write.h"
#include "platform/net/crypto.h"
#include "platform/net/http_client.h"
#include "platform/net/service.h"

#include "net/files.h"

namespace tulmo::core {

namespace {

// First line of the signed text, so a signature made over other data does not fit a manifest. A
// change here makes existing signatures fail.
constexpr std::string_view kSignedTag = "tulmo-voice-model/v1";
constexpr std::string_view kFilePrefix = "tulmo-ses-";
constexpr std::string_view kFileSuffix = ".safetensors";

base::Error unusable(std::string_view why) {
    return base::Error("yapay zekâ modeli tanımı okunamadı", std::string(why));
}

// The prefix has 10 bytes and the suffix 12, so the shortest name has 22 and the 64-byte limit
// leaves 42 for the middle. The name is later joined to the models folder; without slash,
// backslash or colon it stays a single component in there.
bool file_name_ok(std::string_view f) {
    if (f.size() < kFilePrefix.size() + kFileSuffix.size() || f.size() > 64) return false;
    if (!f.starts_with(kFilePrefix) || !f.ends_with(kFileSuffix)) return false;
    // A single dot is allowed, as in "v2-1.0", so the character loop below would let "a..b"
    // through.
    if (f.find("..") != std::string_view::npos) return false;
    for (char c : f) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Both letter cases pass, because manifest_signed_text lowers the digest before it is signed or
// checked.
bool digest_ok(std::string_view d) {
    if (d.size() != 64) return false;
    for (char c : d) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!ok) return false;
    }
    return true;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

base::Result<ModelManifest> from_values(const base::Json& file, const base::Json& sha256,
                                        const base::Json& size, const base::Json& sig) {
    // The kinds are settled before the get calls, which need a matching kind. Contents are not
    // judged: file "f" and size 0 pass here and are refused in verify_model_manifest.
    if (!file.is_string() || !sha256.is_string() || !sig.is_string()) {
        return std::unexpected(unusable("file, sha256 ve sig metin olmalı"));
    }
    // Only integer text that is not negative parses as unsigned: a fraction,
    // "-0", a negative number or text beyond 64 bits is some other kind.
    if (!size.is_number_unsigned()) {
        return std::unexpected(unusable("size 0 ile 2^64−1 arasında bir tam sayı olmalı"));
    }
    return ModelManifest{file.get<std::string>(), sha256.get<std::string>(),
                         size.get<std::uint64_t>(), sig.get<std::string>()};
}

}  // namespace

std::filesystem::path models_dir() { return base::resolve_tools_dir() / "models"; }

base::Result<ModelManifest> read_model_manifest(std::string_view text) {
    // With a repeated key, {"file":"f","file":"g"} would have two readings, so it is refused
    // instead of one being picked.
    auto parsed = base::parse_json(text, base::RepeatedKeys::Refuse);
    if (!parsed) return std::unexpected(unusable(parsed.error().message()));
    const base::Json& v = *parsed;
    if (v.is_array()) {
        // The count comes before the indexing, which needs all four places to exist. The order is
        // file, sha256, size, sig.
        if (v.size() != 4) return std::unexpected(unusable("dizi dört değer olmalı"));
        return from_values(v[0], v[1], v[2], v[3]);
    }
    if (!v.is_object()) return std::unexpected(unusable("nesne ya da dizi olmalı"));
    for (const char* key : {"file", "sha256", "size", "sig"}) {
        if (!v.contains(key)) return std::unexpected(unusable(fmt::format("{} eksik", key)));
    }
    return from_values(v.at("file"), v.at("sha256"), v.at("size"), v.at("sig"));
}

std::string write_model_manifest(const ModelManifest& m) {
    // Written by hand: the key order is fixed and differs from the sorted
    // order of the value tree.
    return fmt::format(
        R"({{"file":{},"sha256":{},"size":{},"sig":{}}})", base::json_to_text(base::Json(m.file)),
        base::json_to_text(base::Json(m.sha256)), m.size, base::json_to_text(base::Json(m.sig)));
}

// The signer must produce these bytes exactly: newlines between the lines, none at the end, size
// in decimal. The digest is lowered here, so one signature covers both of its letter cases.
std::string manifest_signed_text(const ModelManifest& m) {
    return fmt::format("{}\n{}\n{}\n{}", kSignedTag, m.file, lower_ascii(m.sha256), m.size);
}

bool verify_model_manifest(const ModelManifest& m) {
    // The field rules run before the signed text is built. They keep line breaks out of file and
    // sha256, so the four lines cannot be split in another way.
    if (!file_name_ok(m.file) || !digest_ok(m.sha256)) return false;
    auto sig = base::base64_decode(m.sig);
    if (!sig) return false;
    if (m.size < 1 || m.size > kMaxModelBytes) return false;
    auto key = platform::net::update_public_key();
    if (!key) return false;
    return platform::net::ecdsa_p256_verify(*key, manifest_signed_text(m), *sig);
}

std::optional<ModelManifest> read_local_model_manifest() {
    const auto dir = models_dir();
    std::ifstream in(dir / kInstalledManifestName, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    auto m = read_model_manifest(text);
    if (!m || !verify_model_manifest(*m)) return std::nullopt;
    // The path is built from the name only after verification has limited its characters. Just the
    // length is compared here; the digest is not computed.
    auto size = net_files::file_size(dir / m->file);
    if (!size || *size != m->size) return std::nullopt;
    return *m;
}

std::optional<ModelManifest> request_published_manifest() {
    auto base = platform::net::tools_base_url();
    // Without a key no answer could verify, so the request is skipped as well.
    if (!base || !platform::net::update_public_key()) return std::nullopt;
    // The name is appended with no separator, so the base has to end in a slash, as "/tools/"
    // does.
    auto answer = platform::net::http_request("GET", *base + std::string(kPublishedManifestName),
                                              "", std::nullopt, kMaxPublishedManifestBytes);
    if (!answer || answer->status != 200) return std::nullopt;
    auto m = read_model_manifest(answer->body);
    if (!m || !verify_model_manifest(*m)) return std::nullopt;
    return *m;
}

PublishedManifestCache::PublishedManifestCache(Clock clock, std::chrono::seconds found,
                                               std::chrono::seconds none)
    : m_clock(std::move(clock)), m_found(found), m_none(none) {}

std::optional<ModelManifest> PublishedManifestCache::fetch() {
    {
        std::lock_guard lock(m_mutex);
        if (m_entry) {
            auto now = m_clock();
            // A reading earlier than the entry counts as no time at all.
            auto elapsed = now < m_entry->at
                               ? std::chrono::seconds(0)
                               : std::chrono::floor<std::chrono::seconds>(now - m_entry->at);
            auto lifetime = m_entry->outcome ? m_found : m_none;
            // Whole seconds are compared: with a 120 s lifetime, 119.9 s floors to 119 and is
            // still remembered, while 120 asks again. A lifetime of 0 never remembers, since 0 < 0
            // is false.
            if (elapsed < lifetime) return m_entry->outcome;
        }
    }
    auto outcome = request_published_manifest();
    std::lock_guard lock(m_mutex);
    // The clock is read after the answer has come, so a slow request does not use up the lifetime.
    // An absent manifest is stored too.
    m_entry = Entry{m_clock(), outcome};
    return outcome;
}

// A request already under way is not cancelled and still stores its answer afterwards.
void PublishedManifestCache::forget() {
    std::lock_guard lock(m_mutex);
    m_entry.reset();
}

namespace {

// The lifetimes are read once, at the first call, and stay for the whole process; overrides
// changed later have no effect on them.
PublishedManifestCache& process_cache() {
    // Never destroyed: detached threads may still ask during exit.
    static auto* cache = [] {
        auto found = kManifestFoundLifetime;
        auto none = kManifestNoneLifetime;
        // Test builds may shorten both (so a test can see a republished copy).
        if (auto l = platform::net::manifest_cache_lifetimes()) {
            found = std::chrono::seconds(l->found);
            none = std::chrono::seconds(l->none);
        }
        return new PublishedManifestCache([] { return std::chrono::steady_clock::now(); }, found,
                                          none);
    }();
    return *cache;
}

}  // namespace

std::optional<ModelManifest> fetch_model_manifest() { return process_cache().fetch(); }

#ifdef TULMO_TEST_HOOKS
void forget_published_manifest() { process_cache().forget(); }
#endif

}  // namespace tulmo::core

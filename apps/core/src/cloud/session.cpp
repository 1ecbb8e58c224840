/*
 * Keeps the cloud sign-in in memory and in a file, and moves it between the two. A save encodes
 * the value as JSON, seals it or leaves it plain depending on the keyring, writes a temporary
 * file, renames it into place and then replaces the copy in memory. A load goes the other way:
 * read, unprotect, decode, compare the expiry with the given time; a failed step gives a session
 * without a sign-in. The session guards the sign-in and the last login error with separate
 * mutexes, and status() holds both at once.
 */
#include "cloud/session.h"

#include <atomic>
#include <span>
#include <system_error>
#include <utility>

#include "base/clock.h"
#include "base/json.h"
#include "base/json_write.h"
#include "base/log.h"
#include "platform/file.h"
#include "platform/keyring.h"
#include "platform/net/crypto.h"
#include "platform/whole_file.h"

#include "cloud/client.h"

namespace tulmo::core::cloud {
namespace {

constexpr std::string_view kFileName = "cloud.json";
constexpr std::string_view kTempName = "cloud.tmp";
constexpr std::uint32_t kFileMode = 0600;
constexpr std::string_view kWriteFailed = "bulut: oturum dosyası yazılamadı";
constexpr std::string_view kPlainFileLine =
    "bulut: anahtarlık yok; oturum dosyası yalnız dosya izinleriyle korunuyor";

// Only the reasons matter to nobody: an invalid file is signed out silently.
base::Error invalid() { return base::Error("geçersiz oturum dosyası"); }

// A JSON null counts as a wrong type here, while an empty string passes.
base::Result<std::string> take_string(base::Json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::unexpected(invalid());
    return it->get<std::string>();
}

base::Result<CloudUser> take_user(base::Json& object) {
    auto it = object.find("user");
    if (it == object.end() || !it->is_object()) return std::unexpected(invalid());
    CloudUser user;
    auto id = take_string(*it, "id");
    auto name = take_string(*it, "name");
    auto username = take_string(*it, "username");
    if (!id || !name || !username) return std::unexpected(invalid());
    user.id = std::move(*id);
    user.name = std::move(*name);
    user.username = std::move(*username);
    auto avatar = it->find("avatar_url");
    // Any other type, such as the number 5, rejects the whole sign-in and does not just drop the
    // avatar.
    if (avatar != it->end() && !avatar->is_null()) {
        if (!avatar->is_string()) return std::unexpected(invalid());
        user.avatar_url = avatar->get<std::string>();
    }
    return user;
}

// The protected form: a magic and a version byte (also the associated data),
// a 12-byte random nonce, then the AES-256-GCM ciphertext and its tag, under
// the key the user's keyring holds.
constexpr std::string_view kMagic = "TLMC\x01";
// protect and unprotect both cut the file by this length: 5 bytes of magic and 12 of nonce put the
// ciphertext at offset 17. Another value would make files already sealed unreadable.
constexpr std::size_t kNonceBytes = 12;

// Said once per run, so the user knows what protects the file.
std::atomic<bool> g_plain_file_said{false};

// The bytes to write: sealed with the keyring's key, or the text as it
// stands when the user has no keyring. Nothing when the keyring is there but
// locked or failing (the save then fails).
std::optional<std::string> protect(std::string text) {
    // Saving asks with true, so that a missing key is made; unprotect asks with false, since a new
    // key could not open an old file.
    const platform::KeyringKey key = platform::cloud_file_key(true);
    if (key.outcome == platform::KeyringOutcome::NoKeyring) {
        // exchange returns the old value, so of two saves running at once just one logs the line.
        if (!g_plain_file_said.exchange(true)) base::log_line(kPlainFileLine);
        return text;
    }
    // A locked or failing keyring must not fall through to the plain text above, or the token
    // would land in the file unsealed.
    if (key.outcome != platform::KeyringOutcome::Ok) return std::nullopt;
    // GCM needs a fresh nonce for each sealing under the same key, so even saving the same value
    // twice draws a new one.
    const std::string nonce = platform::net::random_bytes(kNonceBytes);
    auto sealed = platform::net::aes256gcm_seal(key.key, nonce, kMagic, text);
    if (!sealed) return std::nullopt;
    return std::string(kMagic) + nonce + *sealed;
}

// The text of the file's bytes; bytes that cannot be unprotected (no magic,
// no key, another key, a bad tag) are taken as they are, so that a file
// written without protection still loads.
std::string unprotect(std::string bytes) {
    // With fewer than 17 bytes the nonce would be cut short and the second substr below would
    // throw.
    if (!bytes.starts_with(kMagic) || bytes.size() < kMagic.size() + kNonceBytes) return bytes;
    const platform::KeyringKey key = platform::cloud_file_key(false);
    // Sealed bytes handed back like this start with "T", which no JSON text does, so
    // decode_cloud_saved refuses them and the load ends signed out.
    if (key.outcome != platform::KeyringOutcome::Ok) return bytes;
    // A view into `bytes`, which therefore has to stay unchanged until the open is done.
    const std::string_view rest = std::string_view(bytes).substr(kMagic.size());
    auto text = platform::net::aes256gcm_open(key.key, rest.substr(0, kNonceBytes), kMagic,
                                              rest.substr(kNonceBytes));
    return text ? std::move(*text) : bytes;
}

bool write_file(const std::filesystem::path& dir, const std::string& bytes) {
    // In the same folder as the target, so the rename stays within one file system and replaces
    // the old file in one step.
    const auto temp = dir / kTempName;
    auto file = platform::File::create_or_truncate(temp, kFileMode);
    if (!file) return false;
    // A cloud.tmp left by a failed save keeps the mode it was made with.
    if (!platform::set_mode(temp, kFileMode)) return false;
    std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size());
    // The data is synced before the rename; otherwise a crash could leave the final name on a file
    // whose contents never reached the disk.
    if (!file->write_all(data) || !file->sync() || !file->close()) return false;
    if (!platform::rename_replace(temp, dir / kFileName)) return false;
    platform::sync_dir(dir);
    return true;
}

}  // namespace

void forget_plain_file_notice() { g_plain_file_said.store(false); }

// The key order is the order of these lines. Text goes through append_json_string, so a quote in a
// name cannot end its string early.
std::string encode_cloud_saved(const CloudSaved& saved) {
    std::string out = "{\"token\":";
    base::append_json_string(out, saved.token);
    out += ",\"expires_at\":";
    out += std::to_string(saved.expires_at);
    out += ",\"user\":{\"id\":";
    base::append_json_string(out, saved.user.id);
    out += ",\"name\":";
    base::append_json_string(out, saved.user.name);
    out += ",\"username\":";
    base::append_json_string(out, saved.user.username);
    out += ",\"avatar_url\":";
    if (saved.user.avatar_url) {
        base::append_json_string(out, *saved.user.avatar_url);
    } else {
        out += "null";
    }
    out += "}}";
    return out;
}

base::Result<CloudSaved> decode_cloud_saved(std::string_view text) {
    auto parsed = base::parse_json(text, base::RepeatedKeys::Refuse);
    if (!parsed || !parsed->is_object()) return std::unexpected(invalid());
    auto token = take_string(*parsed, "token");
    if (!token || !is_line_safe(*token)) return std::unexpected(invalid());
    // The check is on the JSON type, not the value: 1.9e9 is a whole number but parses as a float
    // and is refused.
    auto expires = parsed->find("expires_at");
    if (expires == parsed->end() ||
        !(expires->is_number_integer() || expires->is_number_unsigned())) {
        return std::unexpected(invalid());
    }
    // 9223372036854775808 fits the unsigned type but would turn negative in the int64 read below.
    if (expires->is_number_unsigned() &&
        expires->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::unexpected(invalid());
    }
    auto user = take_user(*parsed);
    if (!user) return std::unexpected(user.error());
    return CloudSaved{std::move(*token), expires->get<std::int64_t>(), std::move(*user)};
}

CloudSession::CloudSession(std::filesystem::path data_dir, CloudEventSink events,
                           std::optional<CloudSaved> saved)
    : m_data_dir(std::move(data_dir)), m_events(std::move(events)), m_saved(std::move(saved)) {}

// Takes no mutex itself, so a sink may call status() as long as the caller of publish holds
// neither mutex.
void CloudSession::publish(const CloudUserState& state) const {
    if (m_events) m_events(state);
}

std::optional<CloudSaved> CloudSession::saved() const {
    std::lock_guard lock(m_mutex);
    return m_saved;
}

CloudUserState CloudSession::status() const {
    CloudUserState state;
    std::lock_guard lock(m_mutex);
    if (m_saved) state.user = m_saved->user;
    state.login_pending = login_pending.load();
    // Taken while m_mutex is still held. Code that locks the two the other way round could
    // deadlock with this.
    std::lock_guard error_lock(m_login_error_mutex);
    state.login_error = m_login_error;
    return state;
}

void CloudSession::set_login_error(std::optional<std::string> text) {
    std::lock_guard lock(m_login_error_mutex);
    m_login_error = std::move(text);
}

CloudUserState cloud_status(const CloudSession& session) { return session.status(); }

std::shared_ptr<CloudSession> load_cloud_session(const std::filesystem::path& data_dir,
                                                 CloudEventSink events, std::int64_t now_unix_s) {
    std::optional<CloudSaved> saved;
    if (auto bytes = platform::read_file(data_dir / kFileName)) {
        if (auto decoded = decode_cloud_saved(unprotect(std::string(*bytes)));
            decoded && decoded->expires_at > now_unix_s) {
            // The expiry is compared here, once; saved() and status() do not look at the clock, so
            // they still return a sign-in that runs out later.
            saved = std::move(*decoded);
        }
    }
    return std::make_shared<CloudSession>(data_dir, std::move(events), std::move(saved));
}

std::shared_ptr<CloudSession> load_cloud_session(const std::filesystem::path& data_dir,
                                                 CloudEventSink events) {
    const std::int64_t ms = base::now_ms();
    // The division drops the fraction: 1800000000999 ms gives 1800000000, so a sign-in ends as
    // soon as its second begins.
    return load_cloud_session(data_dir, std::move(events), ms < 0 ? 0 : ms / 1000);
}

void save_cloud_session(CloudSession& session, std::optional<CloudSaved> value) {
    // The keyring and disk work runs without m_mutex, so readers are not held up by it. Saves
    // share one temporary file, so callers must not run two at once; auth_lock serves for that.
    if (!value) {
        std::error_code ignored;
        // The error_code overload reports a failure in `ignored` where the other one would throw.
        std::filesystem::remove(session.m_data_dir / kFileName, ignored);
    } else if (auto bytes = protect(encode_cloud_saved(*value));
               !bytes || !write_file(session.m_data_dir, *bytes)) {
        // cloud.json still has its earlier contents at this point, so the next start may load the
        // previous sign-in.
        base::log_line(kWriteFailed);
    }
    std::lock_guard lock(session.m_mutex);
    session.m_saved = std::move(value);
}

}  // namespace tulmo::core::cloud

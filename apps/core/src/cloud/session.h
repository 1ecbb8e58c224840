#pragma once

// The signed-in cloud account of the one local user and its file
// "cloud.json" in the data folder.
//
// The file is sealed (AES-256-GCM) with a key that the user's keyring holds.
// Without a keyring the sign-in is stored as plain JSON in a file only the
// user may read or write (0600), and the log says so once per run: any
// program running as the user, or anyone holding a copy of the data folder,
// can then use the token in it. A keyring that is locked or failing makes
// the save fail (no prompt is ever shown). A plain file is always accepted
// when read.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

#include "cloud/api_error.h"
#include "protocol/results_health.h"

namespace tulmo::core::cloud {

// One sign-in.
struct CloudSaved {
    std::string token;        // the bearer token; never logged or shown
    std::int64_t expires_at;  // Unix seconds at which the token stops being used
    CloudUser user;
};

// The file's text: compact, no line end, keys in the order token,
// expires_at, user (id, name, username, avatar_url, null when none).
std::string encode_cloud_saved(const CloudSaved& saved);
// Reads that text: keys in any order, unknown keys ignored, a missing or null
// avatar_url taken as none. A missing key, a wrong JSON type, a repeated key,
// text after the object, or a token that could end a header line (CR, LF,
// NUL) is an error.
base::Result<CloudSaved> decode_cloud_saved(std::string_view text);

// Publishes the event "cloud" with the new status (the pipe's event bus).
using CloudEventSink = std::function<void(const CloudUserState&)>;

// The session, shared by everything that talks to the web service. The lock
// order is `auth_lock` before the session mutex before the login_error mutex.
class CloudSession {
  public:
    CloudSession(std::filesystem::path data_dir, CloudEventSink events,
                 std::optional<CloudSaved> saved);

    const std::filesystem::path& data_dir() const { return m_data_dir; }
    // Publishes `state` as the event "cloud"; nothing when no sink was given.
    void publish(const CloudUserState& state) const;

    // A copy of the current sign-in, none when signed out.
    std::optional<CloudSaved> saved() const;
    // The user of the sign-in, the pending flag and the last sign-in error.
    CloudUserState status() const;

    // Held while a sign-in result is stored and across a sign-out, so that
    // these transitions happen one at a time.
    std::mutex auth_lock;
    std::atomic<std::uint64_t> login_generation{0};
    std::atomic<bool> login_pending{false};

    void set_login_error(std::optional<std::string> text);

  private:
    friend void save_cloud_session(CloudSession& session, std::optional<CloudSaved> value);
    friend std::expected<std::string, ApiError> cloud_auth_headers(const CloudSession& session);

    std::filesystem::path m_data_dir;
    CloudEventSink m_events;
    mutable std::mutex m_mutex;  // guards m_saved
    std::optional<CloudSaved> m_saved;
    mutable std::mutex m_login_error_mutex;
    std::optional<std::string> m_login_error;
};

// The public view of the session: its user, the pending flag and the last
// sign-in error (the session mutex, then the login_error mutex).
CloudUserState cloud_status(const CloudSession& session);

// Reads "cloud.json" of `data_dir`. A missing, unreadable or invalid file,
// or a sign-in whose expires_at is not after `now_unix_s`, gives a signed-out
// session; nothing is logged and the file stays.
std::shared_ptr<CloudSession> load_cloud_session(const std::filesystem::path& data_dir,
                                                 CloudEventSink events, std::int64_t now_unix_s);
// The same at the current time of the system clock (before 1970 counts as 0).
std::shared_ptr<CloudSession> load_cloud_session(const std::filesystem::path& data_dir,
                                                 CloudEventSink events);

// Stores (file first, then memory) or forgets a sign-in. A value is written to
// "cloud.tmp" (0600, created or truncated), flushed to disk and renamed over
// "cloud.json"; a failure logs "bulut: oturum dosyası yazılamadı" and leaves
// the temporary file. No value deletes "cloud.json", ignoring any error.
// Memory changes in both cases, even when the file could not be written.
void save_cloud_session(CloudSession& session, std::optional<CloudSaved> value);

// Test hook: the next save logs the plain-file line again.
void forget_plain_file_notice();

}  // namespace tulmo::core::cloud

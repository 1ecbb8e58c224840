#pragma once

// Signing in with Discord through the maker's web service, and signing out.
//
// The start asks the service for a sign-in and returns Discord's address for
// the UI to open; a detached thread "tulmo-cloud-login" then polls the service
// until the user approved, the attempt failed or timed out, or a newer start,
// a cancel or a sign-out raised `login_generation`. The attempt's login_id and
// poll_secret live only in that thread's memory: never logged, stored or shown.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

#include "cloud/request.h"
#include "cloud/session.h"

namespace tulmo::core::cloud {

// Discord's web root: the only prefix a sign-in address may have.
inline constexpr std::string_view kDiscordWebRoot = "https://discord.com/";
// Between two polls, and the longest an attempt runs.
inline constexpr std::chrono::milliseconds kLoginPollEvery{1500};
inline constexpr std::chrono::seconds kLoginTimeout{600};

// What the sign-in waits with and starts its threads with, so that tests can
// run the 600 s on a virtual clock and make a thread start fail.
struct LoginDeps {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;
    // Starts a detached thread called `name`.
    std::function<base::Status(std::string name, std::function<void()> body)> spawn;
};
// The real clock, sleep and named threads.
LoginDeps default_login_deps();
// Replaces the process-wide deps (tests); default_login_deps() restores them.
void set_login_deps(LoginDeps deps);

// Opens a sign-in and starts its poll. The address, or: the transport error
// unchanged; "sunucu yanıtı okunamadı" (the parser's error as cause); the
// service's "error"."message", else "Discord girişi başlatılamadı";
// "sunucu yanıtı eksik"; "beklenmeyen giriş adresi"; the thread error (the
// pending flag is then taken back, when no newer start or cancel came).
CloudResult<std::string> start_discord_login(const std::shared_ptr<CloudSession>& session);

// Ends a running sign-in (if any) without an error text and publishes "cloud".
void cancel_discord_login(CloudSession& session);

// Forgets the sign-in at once (file and memory), ends any poll, logs
// "bulut: çıkış yapıldı" and publishes "cloud". A signed-in session's token
// is withdrawn at the service from a background thread.
void sign_out(CloudSession& session);

// Reads a 200 poll reply: the stored session, or none when "token" (a string
// without CR, LF or NUL), "expires_at" (an integer that fits a signed 64-bit
// value) or "user" (id, name, username; avatar_url optional) is missing.
std::optional<CloudSaved> read_login_reply(const base::Json& body);

}  // namespace tulmo::core::cloud

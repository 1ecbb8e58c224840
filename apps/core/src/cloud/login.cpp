/*
 * Runs the Discord sign-in: it asks the service for an address, polls from a detached thread until
 * there is an outcome, and stores the resulting session. `login_generation` decides who owns the
 * attempt: a start, a cancel and a sign-out each raise it, and a poll holding an older number ends
 * without storing anything once it notices. `auth_lock` makes the final generation check and the
 * save one step with respect to sign-out. Changes of the pending flag are followed by a published
 * status so that listeners see them.
 */
#include "cloud/login.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "base/thread.h"
#include "platform/net/http_client.h"

#include "cloud/auth.h"

namespace tulmo::core::cloud {
namespace {

constexpr std::uint64_t kLogoutReplyLimit = 4096;

std::mutex g_deps_mutex;
LoginDeps g_deps = default_login_deps();

// Returns a copy, so the functions run without the mutex held and a poll already started keeps its
// own clock when the deps are replaced.
LoginDeps current_deps() {
    std::lock_guard lock(g_deps_mutex);
    return g_deps;
}

void publish_status(const CloudSession& session) { session.publish(cloud_status(session)); }

// "error"."message" of a refusal, when the body carries one.
std::optional<std::string> error_message(const base::Json& body) {
    if (!body.is_object()) return std::nullopt;
    auto e = body.find("error");
    if (e == body.end() || !e->is_object()) return std::nullopt;
    auto m = e->find("message");
    if (m == e->end() || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

std::optional<std::string> string_member(const base::Json& body, std::string_view key) {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// What a polling thread owns; the two texts never leave it.
struct PendingLogin {
    std::shared_ptr<CloudSession> session;
    std::uint64_t generation;
    std::string login_id;
    std::string poll_secret;
};

// The end of a poll: nothing when superseded, else the error or the session.
void finish_login(const PendingLogin& p, std::expected<CloudSaved, std::string> outcome) {
    CloudSession& s = *p.session;
    // sign_out raises the generation under this same lock. Either this save comes first and the
    // sign-out erases it, or the check below sees the new number and drops the outcome; a finished
    // sign-out is not undone by a late reply.
    std::unique_lock lock(s.auth_lock);
    if (s.login_generation.load() != p.generation) return;
    // The outcome is stored before the pending flag drops: a status read in
    // between must never show an attempt that ended with neither an error
    // nor a user.
    if (!outcome) {
        base::logf("bulut: giriş başarısız — {}", outcome.error());
        s.set_login_error(outcome.error());
        s.login_pending.store(false);
        publish_status(s);
        return;
    }
    base::log_line("bulut: giriş yapıldı");
    save_cloud_session(s, std::move(*outcome));
    s.login_pending.store(false);
    lock.unlock();
    publish_status(s);
}

void poll_discord_login(const PendingLogin& p, const LoginDeps& deps) {
    const auto started = deps.now();
    const base::Json body = {{"login_id", p.login_id}, {"poll_secret", p.poll_secret}};
    for (;;) {
        // Sleeping comes first, so the first request goes out 1500 ms after the start. The
        // generation is read after the sleep, so a superseded attempt sends no further request.
        deps.sleep(kLoginPollEvery);
        if (p.session->login_generation.load() != p.generation) return;
        // Exactly 600 s still passes. With requests that take no time, 400 polls fit, and the
        // wake-up at 601.5 s ends the attempt.
        if (deps.now() - started > kLoginTimeout) {
            finish_login(p, std::unexpected(std::string("Discord girişi zaman aşımına uğradı")));
            return;
        }
        auto url = server_url_for("/v1/auth/poll");
        if (!url) continue;  // the address went away; the time limit still ends the attempt
        auto reply = platform::net::http_post_json(*url, body);
        if (!reply) continue;  // the network may come back before the limit
        auto parsed = base::parse_json(reply->body);
        // An unreadable body becomes null and is judged by the status alone: with 200 it ends as
        // an incomplete reply, with a refusal it gets the general text.
        base::Json value = parsed ? std::move(*parsed) : base::Json();
        // 202 means the user has not decided yet, so polling goes on.
        if (reply->status == 202) continue;
        if (reply->status == 200) {
            auto saved = read_login_reply(value);
            if (saved) {
                finish_login(p, std::move(*saved));
            } else {
                finish_login(p, std::unexpected(std::string("sunucu yanıtı eksik")));
            }
            return;
        }
        // Any other status is final and ends the attempt at once, unlike a transport failure,
        // which is retried.
        finish_login(p,
                     std::unexpected(error_message(value).value_or("Discord girişi tamamlanmadı")));
        return;
    }
}

// Works on a copy of the headers because the session may already be erased when this thread runs.
// `headers` must end with a line break, since the next header line is appended directly. A failure
// is only logged: the local sign-out does not depend on it.
void notify_server_logout(const std::string& headers) {
    auto url = server_url_for("/v1/cloud/logout");
    if (!url) {
        base::logf("bulut: çıkış sunucuya iletilemedi ({})", url.error().message);
        return;
    }
    auto reply =
        platform::net::http_request("POST", *url, headers + "Content-Type: application/json\r\n",
                                    std::string_view("{}"), kLogoutReplyLimit);
    if (!reply) base::logf("bulut: çıkış sunucuya iletilemedi ({})", reply.error().text());
}

}  // namespace

LoginDeps default_login_deps() {
    return LoginDeps{
        [] { return std::chrono::steady_clock::now(); },
        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
        [](std::string name, std::function<void()> body) {
            return base::Thread::spawn_detached(std::move(name), std::move(body));
        },
    };
}

void set_login_deps(LoginDeps deps) {
    std::lock_guard lock(g_deps_mutex);
    g_deps = std::move(deps);
}

// Builds the session only when every part has passed, so a partly valid reply stores nothing.
std::optional<CloudSaved> read_login_reply(const base::Json& body) {
    if (!body.is_object()) return std::nullopt;
    auto token = string_member(body, "token");
    // The token becomes a header line of every later request.
    if (!token || token->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        return std::nullopt;
    auto exp = body.find("expires_at");
    if (exp == body.end() || !exp->is_number_integer()) return std::nullopt;
    std::int64_t expires_at = 0;
    if (exp->is_number_unsigned()) {
        auto u = exp->get<std::uint64_t>();
        // Without this test a large value would turn negative in the cast: 9223372036854775807 is
        // accepted, one more is refused. Negative integers take the other branch and are kept as
        // they are.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        expires_at = static_cast<std::int64_t>(u);
    } else {
        expires_at = exp->get<std::int64_t>();
    }
    auto u = body.find("user");
    if (u == body.end() || !u->is_object()) return std::nullopt;
    auto id = string_member(*u, "id");
    auto name = string_member(*u, "name");
    auto username = string_member(*u, "username");
    if (!id || !name || !username) return std::nullopt;
    std::optional<std::string> avatar;
    // A null avatar counts as absent, but one of another type refuses the whole reply.
    if (auto a = u->find("avatar_url"); a != u->end() && !a->is_null()) {
        if (!a->is_string()) return std::nullopt;
        avatar = a->get<std::string>();
    }
    return CloudSaved{
        std::move(*token), expires_at,
        CloudUser{std::move(*id), std::move(*name), std::move(*username), std::move(avatar)}};
}

// Every check of the reply comes before the generation is raised, so a start that fails there
// leaves an attempt already running untouched.
CloudResult<std::string> start_discord_login(const std::shared_ptr<CloudSession>& session) {
    auto url = server_url_for("/v1/auth/discord/start");
    if (!url) return std::unexpected(url.error());
    auto reply = platform::net::http_post_json(*url, base::Json::object());
    if (!reply) return std::unexpected(reply.error());
    auto parsed = base::parse_json(reply->body);
    if (!parsed) {
        return std::unexpected(base::Error("sunucu yanıtı okunamadı", parsed.error().text()));
    }
    const std::uint16_t status = reply->status;
    if (status != 200) {
        return std::unexpected(ApiError{
            status, "http", error_message(*parsed).value_or("Discord girişi başlatılamadı")});
    }
    auto address = string_member(*parsed, "url");
    auto login_id = string_member(*parsed, "login_id");
    auto poll_secret = string_member(*parsed, "poll_secret");
    if (!address || !login_id || !poll_secret) {
        return std::unexpected(ApiError{status, "http", "sunucu yanıtı eksik"});
    }
    // The UI opens this address. The root ends with a slash, so a longer host name that merely
    // begins with the same letters does not match.
    if (address->size() < kDiscordWebRoot.size() || !address->starts_with(kDiscordWebRoot)) {
        return std::unexpected(ApiError{status, "http", "beklenmeyen giriş adresi"});
    }

    // fetch_add returns the old value, so adding 1 gives this attempt's own number: from 4 it
    // becomes 5, and a poll holding 4 stops.
    const std::uint64_t generation = session->login_generation.fetch_add(1) + 1;
    // Set before the thread starts; set afterwards, it could overwrite the end of a fast attempt
    // and leave the flag standing with no poll behind it.
    session->login_pending.store(true);
    session->set_login_error(std::nullopt);
    publish_status(*session);

    LoginDeps deps = current_deps();
    PendingLogin pending{session, generation, std::move(*login_id), std::move(*poll_secret)};
    // Both captures are held by value because the detached thread outlives this call.
    auto started = deps.spawn("tulmo-cloud-login", [pending = std::move(pending), deps] {
        poll_discord_login(pending, deps);
    });
    if (!started) {
        // Nothing polls: the screens must not stay at "signing in". A newer
        // start or a cancel in between owns the flag, so it is left alone.
        if (session->login_generation.load() == generation) {
            session->login_pending.store(false);
            publish_status(*session);
        }
        return std::unexpected(started.error());
    }
    return std::move(*address);
}

void cancel_discord_login(CloudSession& session) {
    // Raised before the flag drops, so a poll that wakes afterwards finds itself superseded and
    // reports no error.
    session.login_generation.fetch_add(1);
    session.login_pending.store(false);
    publish_status(session);
}

void sign_out(CloudSession& session) {
    // The headers are taken while the token is still in the session; the save of nullopt below
    // removes it. With no headers there is nothing to withdraw, and only the local part runs.
    if (auto headers = cloud_auth_headers(session)) {
        auto started =
            current_deps().spawn("?", [h = std::move(*headers)] { notify_server_logout(h); });
        if (!started) base::logf("bulut: çıkış sunucuya iletilemedi ({})", started.error().text());
    }
    {
        // Generation, flag and stored session change under one lock, to pair with the check in
        // finish_login. The block ends before the status is published.
        std::lock_guard lock(session.auth_lock);
        session.login_generation.fetch_add(1);
        session.login_pending.store(false);
        save_cloud_session(session, std::nullopt);
    }
    base::log_line("bulut: çıkış yapıldı");
    publish_status(session);
}

}  // namespace tulmo::core::cloud

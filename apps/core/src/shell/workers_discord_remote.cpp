/*
 * Plays sounds asked for from a phone: a worker thread polls a cloud endpoint for requested names,
 * plays the best matches and publishes an event for what came of each. The same loop uploads the
 * list of sound names when it is new or changed, and sends a DELETE once the setting goes off.
 * Setting and session are read afresh on each pass under the controller lock, while network calls
 * and waits run without it. Clock, sleep, random numbers and requests come in through
 * DiscordLoopDeps, so the loop can also run on virtual time.
 */
#include <bit>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/unicode.h"
#include "platform/net/crypto.h"

#include "cloud/remote_names.h"
#include "controller/controller.h"
#include "controller/play.h"
#include "controller/voices.h"
#include "protocol/events.h"
#include "shell/discord_loops.h"
#include "store/sounds.h"
#include "threads/worker_threads.h"

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kIdleWait = 5s;
constexpr auto kBusyWait = 1s;
// Comes on top of the ordinary wait, not instead of it: an idle loop whose poll fails tries again
// after 15 + 5 = 20 s.
constexpr auto kFailedPollPause = 15s;
constexpr auto kBusyWindow = 300s;
constexpr auto kNamesRetry = 60s;
constexpr auto kNamesRecheck = 600s;
// Must stay longer than kNamesRecheck and kBusyWindow: a stamp set this far back makes the names
// step due at once and does not count as a recent request.
constexpr auto kLongAgo = 3600s;
constexpr auto kWaitSlice = 250ms;
constexpr std::size_t kNotFoundChars = 80;

// SipHash with one compression and three finalisation rounds.
class SipHash13 {
  public:
    void add(std::string_view bytes) {
        for (unsigned char b : bytes) {
            // Bytes fill the 64-bit block from its low end, so the digest depends neither on the
            // machine's byte order nor on how the input is split over calls.
            m_tail |= std::uint64_t(b) << (8 * (m_length % 8));
            ++m_length;
            if (m_length % 8 == 0) {
                compress(m_tail);
                m_tail = 0;
            }
        }
    }
    // Changes the state as it goes, so one hasher gives one digest and takes no input afterwards.
    std::uint64_t finish() {
        // The last block holds the 0 to 7 leftover bytes, with the length modulo 256 in its top
        // byte. After 14 bytes, six are left over and the top byte is 14.
        compress(m_tail | (std::uint64_t(m_length & 0xFF) << 56));
        m_v[2] ^= 0xFF;
        for (int i = 0; i < 3; ++i) round();
        return m_v[0] ^ m_v[1] ^ m_v[2] ^ m_v[3];
    }

  private:
    void round() {
        auto& v = m_v;
        v[0] += v[1];
        v[1] = std::rotl(v[1], 13);
        v[1] ^= v[0];
        v[0] = std::rotl(v[0], 32);
        v[2] += v[3];
        v[3] = std::rotl(v[3], 16);
        v[3] ^= v[2];
        v[0] += v[3];
        v[3] = std::rotl(v[3], 21);
        v[3] ^= v[0];
        v[2] += v[1];
        v[1] = std::rotl(v[1], 17);
        v[1] ^= v[2];
        v[2] = std::rotl(v[2], 32);
    }
    void compress(std::uint64_t m) {
        m_v[3] ^= m;
        round();
        m_v[0] ^= m;
    }
    // The initial state with both keys zero.
    std::uint64_t m_v[4] = {0x736f6d6570736575ULL, 0x646f72616e646f6dULL, 0x6c7967656e657261ULL,
                            0x7465646279746573ULL};
    std::uint64_t m_tail = 0;
    std::uint64_t m_length = 0;
};

// The first `n` characters of a text.
std::string first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < n; ++count) {
        i += base::utf8_sequence_length(text, i);
    }
    // The cut stays within the text even if the last sequence length reaches past its end.
    return std::string(text.substr(0, std::min(i, text.size())));
}

// The request texts of a GET /v1/cloud/remote reply, in order.
std::vector<std::string> request_texts(const base::Json& reply) {
    // A reply of the wrong shape gives an empty list, while a malformed item is skipped alone and
    // the others still count.
    std::vector<std::string> out;
    if (!reply.is_object()) return out;
    auto items = reply.find("items");
    if (items == reply.end() || !items->is_array()) return out;
    for (const auto& item : *items) {
        if (!item.is_object()) continue;
        auto name = item.find("name");
        if (name != item.end() && name->is_string()) out.push_back(name->get<std::string>());
    }
    return out;
}

// Only a JSON true counts; a missing field, 1 or "true" reads as no.
bool wants_names(const base::Json& reply) {
    if (!reply.is_object()) return false;
    auto it = reply.find("need_names");
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

// Holds the lock just for the listing. A listing that fails looks like an empty library to the
// callers.
std::vector<Sound> sounds_now(const ControllerHandle& state) {
    ControllerGuard c = lock_controller(state);
    auto sounds = list_sounds(c->library);
    return sounds ? std::move(*sounds) : std::vector<Sound>();
}

// Call it without the controller lock, which each branch takes for itself. The two reserved texts
// must match exactly; anything else, even with one blank more, is a name to match. Each call
// publishes one RemotePlayed event.
void handle_request(const ControllerHandle& state, const std::vector<Sound>& sounds,
                    const std::string& text, const DiscordLoopDeps& deps) {
    if (text == "__stop__") {
        ControllerGuard c = lock_controller(state);
        stop_all_voices(c);
        base::log_line("telefondan çal: hepsi durduruldu");
        publish_event(c->events, event::RemotePlayed{std::nullopt, std::nullopt, "stopped"});
        return;
    }
    const Sound* found = text == "__random__" ? cloud::playable_sound(sounds, deps.random())
                                              : cloud::best_name_match(sounds, text);
    if (!found) {
        ControllerGuard c = lock_controller(state);
        base::log_line("telefondan çal: eşleşen ses yok");
        publish_event(c->events, event::RemotePlayed{
                                     std::nullopt, first_chars(text, kNotFoundChars), "not_found"});
        return;
    }
    // The clip is built without the lock, as for the remote-control socket;
    // the play itself, its log line and its event are under it.
    auto played = play_sound_unlocked(state, found->id, std::nullopt, 0);
    ControllerGuard c = lock_controller(state);
    if (!played) {
        base::logf("telefondan çal: #{} çalınamadı ({})", found->id,
                   format_command_error(played.error()));
    }
    publish_event(c->events,
                  event::RemotePlayed{found->id, found->name, played ? "played" : "failed"});
}

class RemoteLoop {
  public:
    RemoteLoop(const base::QuitFlag& quit, const ControllerHandle& state,
               const DiscordLoopDeps& deps)
        : m_quit(quit), m_state(state), m_deps(deps) {
        const auto now = m_deps.now();
        m_last_names_step = long_ago(now);
        m_last_request_at = m_last_names_step;
    }

    void run() {
        for (;;) {
            bool on = false;
            std::shared_ptr<cloud::CloudSession> session;
            {
                ControllerGuard c = lock_controller(m_state);
                on = c->settings.discord_remote;
                // The copied pointer keeps the session alive through the requests below, even if
                // the controller gets another one meanwhile.
                session = c->cloud;
            }
            bool clear = false, active = false;
            // A DELETE is due when the setting has just gone off, or when it is still off and an
            // earlier DELETE is owed. Starting with the setting off sends nothing.
            if (m_was_on) {
                clear = !on;
                active = on && session;
            } else {
                clear = !on && m_delete_owed;
                active = on && session;
            }
            if (clear) {
                if (session) {
                    m_delete_owed =
                        !m_deps.request(*session, "DELETE", "/v1/cloud/remote", std::nullopt);
                } else {
                    // Without a session the debt is kept, and a later pass pays it once there is
                    // one.
                    m_delete_owed = true;
                }
            }
            if (!active) {
                // Makes the names go out on the first pass after the remote becomes active again,
                // with no minute's wait.
                m_last_names_step = m_deps.now() - kLongAgo;
                if (!wait(kIdleWait)) return;
                // Takes the setting, not `active`: switching off while there is no session must
                // still count as a switch-off and leave a DELETE owed.
                m_was_on = on;
                m_names_sent = false;
                continue;
            }
            if (!active_pass(*session)) return;
            m_was_on = true;
        }
    }

  private:
    // Now minus an hour, or now on a clock that has run for less.
    static Clock::time_point long_ago(Clock::time_point now) {
        return now.time_since_epoch() < kLongAgo ? now : now - kLongAgo;
    }

    // Sleeps in 250 ms slices so that a quit is noticed within about one slice; false means quit,
    // and the callers then leave the loop.
    bool wait(Clock::duration d) {
        const auto until = m_deps.now() + d;
        while (m_deps.now() < until) {
            if (m_quit.is_set()) return false;
            m_deps.sleep(kWaitSlice);
        }
        return !m_quit.is_set();
    }

    void names_step(cloud::CloudSession& session) {
        const auto now = m_deps.now();
        // The limit is strict: 60 s after a failed upload is still too early. Once the names are
        // up, the list is only looked at again after more than 600 s.
        if (now - m_last_names_step <= (m_names_sent ? kNamesRecheck : kNamesRetry)) return;
        const auto names = cloud::remote_name_items(sounds_now(m_state));
        const std::uint64_t digest = names_digest(names);
        if (!m_names_sent || digest != m_names_digest) {
            base::Json body = {{"names", names}};
            if (m_deps.request(session, "POST", "/v1/cloud/remote/names", body)) {
                m_names_sent = true;
                m_names_digest = digest;
            }
        }
        // Stamped after a failure and an unchanged list too, or the next pass would try again at
        // once.
        m_last_names_step = m_deps.now();
    }

    bool active_pass(cloud::CloudSession& session) {
        names_step(session);
        auto reply = m_deps.request(session, "GET", "/v1/cloud/remote", std::nullopt);
        if (!reply) {
            if (!wait(kFailedPollPause)) return false;
        } else {
            // Ignored until an upload has succeeded, so a server that keeps asking cannot shorten
            // the 60 s between failing uploads.
            if (wants_names(*reply) && m_names_sent) {
                m_last_names_step = m_deps.now() - kLongAgo;
                m_names_sent = false;
            }
            const auto texts = request_texts(*reply);
            if (!texts.empty()) {
                m_last_request_at = m_deps.now();
                // One listing serves the whole reply, and the requests are handled in order before
                // the next wait.
                const auto sounds = sounds_now(m_state);
                for (const auto& t : texts) handle_request(m_state, sounds, t, m_deps);
            }
        }
        // Polls run 1 s apart for 300 s after the last request, then 5 s apart.
        return wait(m_deps.now() - m_last_request_at < kBusyWindow ? kBusyWait : kIdleWait);
    }

    // These are references: the caller keeps all three alive until run() returns.
    const base::QuitFlag& m_quit;
    const ControllerHandle& m_state;
    const DiscordLoopDeps& m_deps;
    bool m_names_sent = false;
    std::uint64_t m_names_digest = 0;
    Clock::time_point m_last_names_step;
    Clock::time_point m_last_request_at;
    bool m_delete_owed = false;
    bool m_was_on = false;
};

}  // namespace

DiscordLoopDeps real_discord_loop_deps() {
    return DiscordLoopDeps{
        [] { return Clock::now(); },
        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
        [] {
            const std::string bytes = platform::net::random_bytes(8);
            std::uint64_t r = 0;
            std::memcpy(&r, bytes.data(), sizeof r);
            const auto t = std::chrono::system_clock::now().time_since_epoch().count();
            return r ^ static_cast<std::uint64_t>(t);
        },
        [](cloud::CloudSession& session, std::string_view method, std::string_view path,
           const std::optional<base::Json>& body) {
            return cloud::cloud_request(session, method, path, body);
        },
    };
}

// The count goes in first and a 0xFF byte after each name. That byte does not occur in UTF-8, so
// {"ab", "c"} and {"a", "bc"} feed different bytes. Order matters as well.
std::uint64_t names_digest(const std::vector<std::string>& names) {
    SipHash13 h;
    std::uint64_t count = names.size();
    char le[8];
    for (int i = 0; i < 8; ++i) le[i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    h.add(std::string_view(le, 8));
    for (const auto& n : names) {
        h.add(n);
        h.add("\xFF");
    }
    return h.finish();
}

void discord_remote_loop(const base::QuitFlag& quit, const ControllerHandle& state,
                         const DiscordLoopDeps& deps) {
    RemoteLoop(quit, state, deps).run();
}

base::Status spawn_discord_remote(ControllerHandle state, base::QuitFlag quit) {
    return start_thread(nullptr, "tulmo-discord-remote",
                        [state = std::move(state), quit = std::move(quit)] {
                            // The thread's lambda owns the state and the quit flag, and the
                            // temporary deps live until the call returns, so the loop's references
                            // hold.
                            discord_remote_loop(quit, state, real_discord_loop_deps());
                        });
}

}  // namespace tulmo::core

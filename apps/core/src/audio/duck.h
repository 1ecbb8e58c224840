#pragma once

// Ducking of other applications: while the user's sounds are audible, every
// other application's audio session is lowered to a fraction of its volume,
// and put back shortly after the last sound has stopped. Each lowering is
// journalled (duck_journal.h) before the volume changes.
//
// Threads: the ducking state belongs to "tulmo-duck" alone and is used
// without locks. Other programs and the user may change session volumes at
// any time; a session that no longer holds (within 0.02) the volume we set is
// left alone when restoring.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/quit_flag.h"

#include "audio/duck_journal.h"

namespace tulmo::core {

// A session still counts as holding the volume we set within this much.
inline constexpr float kDuckTolerance = 0.02f;
// Quiet time after the last sound before volumes go back.
inline constexpr std::int64_t kDuckQuietMs = 450;
// The duck thread's period.
inline constexpr std::int64_t kDuckPeriodMs = 250;

// The volume of one session found by a session walk.
class SessionVolume {
  public:
    virtual ~SessionVolume() = default;
    virtual base::Result<float> get() = 0;
    virtual base::Status set(float volume) = 0;
};

// One session of one render endpoint.
struct WalkedSession {
    std::uint32_t pid = 0;  // 0 when not known
    std::string instance;
    std::unique_ptr<SessionVolume> volume;
};

// Every session of every active render endpoint, in every state; an endpoint
// or a session that cannot be read is skipped. Fails only when the endpoints
// cannot be listed.
using SessionWalk = std::function<base::Result<std::vector<WalkedSession>>()>;

// What the ducking state works on.
struct DuckEnv {
    SessionWalk walk;
    std::uint32_t own_pid = 0;             // our own sessions are never lowered
    std::function<std::int64_t()> now_ms;  // a monotonic clock
};

// Every session of the audio layer's active render endpoints
// (duck_sessions.cpp).
base::Result<std::vector<WalkedSession>> walk_render_sessions();
// The production environment: that walk, this process's id, the monotonic
// clock.
DuckEnv audio_duck_env();

class DuckJournal {
  public:
    // Reads the journal in `data_dir` and, when it lists entries, logs and
    // restores them.
    DuckJournal(const std::filesystem::path& data_dir, DuckEnv env);
    // Restores what is still lowered, then frees the state.
    ~DuckJournal();
    DuckJournal(const DuckJournal&) = delete;
    DuckJournal& operator=(const DuckJournal&) = delete;

    // One pass: lowers other applications to `factor` of their volume, or,
    // without one, restores them once it has been quiet for 450 ms. Logs its
    // own failures; never fails to its caller.
    void apply_ducking(std::optional<float> factor);

    const std::vector<Saved>& entries() const { return m_entries; }
    bool active() const { return m_active; }
    const std::filesystem::path& path() const { return m_path; }

  private:
    void restore_ducked_volumes();
    void lower_session(WalkedSession& session, float factor, bool& changed, bool& stop);

    std::filesystem::path m_path;
    DuckEnv m_env;
    std::vector<Saved> m_entries;
    bool m_active = false;
    float m_last_level = 0.0f;
    std::optional<std::int64_t> m_quiet_since;
};

std::unique_ptr<DuckJournal> open_duck_journal(const std::filesystem::path& data_dir, DuckEnv env);

// The duck wake channel: the Controller sends when sounds start or all stop;
// the duck thread waits on it for at most its period. Unbounded; a message
// and a time-out are treated alike, so messages are counted, never queued.
class DuckWake {
  public:
    void send();
    // Waits until a message arrives or `ms` pass; takes the messages.
    void wait_for(std::int64_t ms);

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint64_t m_pending = 0;
};

// The body of "tulmo-duck": opens the journal (restoring what an earlier run
// left lowered), then until `quit` is set waits up to 250 ms on `wake`, asks
// `factor` (which takes the Controller lock for duck_level_while_playing)
// and applies it; at the end restores once more.
void duck_thread_main(const std::filesystem::path& data_dir, const base::QuitFlag& quit,
                      DuckWake& wake, const std::function<std::optional<float>()>& factor,
                      DuckEnv env);

}  // namespace tulmo::core

/*
 * Lowers the sessions of other applications and puts them back, with a journal entry for each. A
 * pass of apply_ducking walks the sessions and hands them to lower_session, which writes the entry
 * to disk before it touches the volume. restore_ducked_volumes reverses this and drops the entries
 * it has settled; the others stay for a later try. duck_thread_main owns the journal and makes all
 * its passes from one thread, while DuckWake lets another thread start a pass early.
 */
#include "audio/duck.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "base/log.h"

namespace tulmo::core {

namespace {

// With 0.40 set, a reading of 0.41 still holds and 0.45 does not. NaN never holds, as the
// comparison is false.
bool holds(float volume, float set) { return std::fabs(volume - set) <= kDuckTolerance; }

std::size_t count_applied(const std::vector<Saved>& entries) {
    std::size_t n = 0;
    for (const Saved& s : entries) n += s.applied;
    return n;
}

}  // namespace

DuckJournal::DuckJournal(const std::filesystem::path& data_dir, DuckEnv env)
    : m_path(duck_journal_path(data_dir)), m_env(std::move(env)) {
    // Entries from disk have applied and stale false. Those whose session is not found now stay in
    // m_entries, and the next lowering marks them stale.
    m_entries = read_duck_journal(m_path);
    if (!m_entries.empty()) {
        base::logf("kısma: önceki çalışmadan {} uygulama kısık kalmış, geri yükleniyor",
                   m_entries.size());
        restore_ducked_volumes();
    }
}

DuckJournal::~DuckJournal() { restore_ducked_volumes(); }

std::unique_ptr<DuckJournal> open_duck_journal(const std::filesystem::path& data_dir, DuckEnv env) {
    return std::make_unique<DuckJournal>(data_dir, std::move(env));
}

void DuckJournal::apply_ducking(std::optional<float> factor) {
    if (!factor) {
        if (!m_active && m_entries.empty()) return;
        const std::int64_t now = m_env.now_ms();
        // The first pass without a factor starts the clock. With passes at 0, 250 and 500 ms the
        // restore happens at 500, the first one past 450.
        if (!m_quiet_since) m_quiet_since = now;
        if (now - *m_quiet_since >= kDuckQuietMs) {
            restore_ducked_volumes();
            m_active = false;
            // If entries are left over, the next quiet pass starts a new period and the restore is
            // tried again.
            m_quiet_since.reset();
        }
        return;
    }
    const float x = *factor;
    m_quiet_since.reset();
    // Applied entries are normally skipped, so a new factor reaches them only through this mark.
    // The flags survive a failed walk below, and the redo then happens on a later pass.
    if (!m_active || !(x == m_last_level))
        for (Saved& s : m_entries) s.stale = true;
    m_active = true;
    m_last_level = x;
    auto sessions = m_env.walk();
    if (!sessions) {
        base::logf("kısma: {}", sessions.error().text());
        return;
    }
    bool changed = false;
    bool stop = false;
    for (WalkedSession& session : *sessions) {
        if (session.pid == 0 || session.pid == m_env.own_pid) continue;
        lower_session(session, x, changed, stop);
        if (stop) return;
    }
    if (changed)
        base::logf("kısma: {} uygulama %{:.0f} seviyesine indi", m_entries.size(), x * 100.0f);
}

// One session of a lowering pass. `stop` ends the whole pass (logged here).
void DuckJournal::lower_session(WalkedSession& session, float x, bool& changed, bool& stop) {
    const std::size_t applied_before = count_applied(m_entries);
    const auto note_change = [&] {
        if (count_applied(m_entries) != applied_before) changed = true;
    };
    const auto find = [&](bool stale_only) {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].instance == session.instance && (!stale_only || m_entries[i].stale))
                return std::optional<std::size_t>(i);
        return std::optional<std::size_t>();
    };
    const auto end_pass = [&](const base::Error& e) {
        base::logf("kısma: {}", e.text());
        stop = true;
    };

    // Redo a stale entry: back to the original when it still holds our
    // volume; someone else's volume stays, the entry goes either way.
    if (auto i = find(true)) {
        auto v = session.volume->get();
        if (!v || !std::isfinite(*v)) return note_change();
        // Going back first keeps the true original. From 0.8 at factor 0.5 the session holds 0.4;
        // for factor 0.25 it returns to 0.8 and is then set to 0.2. Without this step 0.4 would be
        // recorded as its original.
        if (holds(*v, m_entries[*i].set) && !session.volume->set(m_entries[*i].original))
            return note_change();
        m_entries.erase(m_entries.begin() + std::ptrdiff_t(*i));
    }

    std::optional<std::size_t> entry = find(false);
    // An applied entry is not set again, so a volume the user changes while ducking lasts is not
    // overridden on every pass.
    if (entry && m_entries[*entry].applied) return note_change();
    bool appended = false;
    if (!entry) {
        auto v = session.volume->get();
        if (!v) return end_pass(v.error());
        // A volume that is not a number would be journalled as null, which
        // makes the whole journal unreadable: such a session is not lowered.
        if (!std::isfinite(*v)) return note_change();
        m_entries.push_back(Saved{session.instance, *v, x * *v});
        entry = m_entries.size() - 1;
        appended = true;
    }
    // On disk first: a session is never lowered without its entry there.
    if (auto w = write_duck_journal(m_path, m_entries); !w) {
        // Takes the new entry out again, so memory does not list a session that was never lowered.
        if (appended) m_entries.erase(m_entries.begin() + std::ptrdiff_t(*entry));
        return end_pass(w.error());
    }
    // On failure the entry stays, not applied. The next pass finds it and tries the same target
    // again without reading a new original.
    if (auto s = session.volume->set(m_entries[*entry].set); !s) return end_pass(s.error());
    m_entries[*entry].applied = true;
    note_change();
}

void DuckJournal::restore_ducked_volumes() {
    if (m_entries.empty()) return;
    auto sessions = m_env.walk();
    std::optional<base::Error> failure;
    if (!sessions) {
        failure = sessions.error();
    } else {
        std::vector<bool> done(m_entries.size(), false);
        for (WalkedSession& session : *sessions) {
            std::size_t i = 0;
            // Skipping settled entries lets two entries with the same instance each pair with a
            // session of their own.
            while (i < m_entries.size() && (done[i] || m_entries[i].instance != session.instance))
                ++i;
            if (i == m_entries.size()) continue;
            auto v = session.volume->get();
            if (!v || !std::isfinite(*v)) continue;
            if (holds(*v, m_entries[i].set) && !session.volume->set(m_entries[i].original))
                continue;
            done[i] = true;
        }
        std::vector<Saved> kept;
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (!done[i]) kept.push_back(std::move(m_entries[i]));
        m_entries = std::move(kept);
        // Written after the volumes: if the process dies in between, the old entries are still on
        // disk, and the next start finds volumes already back and leaves them or sets the same
        // original again.
        if (auto w = write_duck_journal(m_path, m_entries); !w) failure = w.error();
    }
    if (failure)
        base::logf("kısma: geri yükleme başarısız ({}), bir sonraki açılışta yeniden denenecek",
                   failure->text());
}

void DuckWake::send() {
    {
        std::lock_guard lock(m_mutex);
        // Counted under the mutex, so a waiter about to sleep cannot miss it.
        ++m_pending;
    }
    m_cv.notify_one();
}

void DuckWake::wait_for(std::int64_t ms) {
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_pending > 0; });
    // Clears all messages at once: three sends before a wait lead to one pass.
    m_pending = 0;
}

void duck_thread_main(const std::filesystem::path& data_dir, const base::QuitFlag& quit,
                      DuckWake& wake, const std::function<std::optional<float>()>& factor,
                      DuckEnv env) {
    auto journal = open_duck_journal(data_dir, std::move(env));
    while (!quit.is_set()) {
        wake.wait_for(kDuckPeriodMs);
        // Checked again because quit may be set during the wait; no session is then lowered just
        // before the final restore.
        if (quit.is_set()) break;
        journal->apply_ducking(factor());
    }
    journal.reset();
}

}  // namespace tulmo::core

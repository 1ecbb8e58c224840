#pragma once

// Named events: the stand-in for Windows named events (CreateEventW,
// OpenEventW, SetEvent, ResetEvent, WaitForSingleObject), shared by the
// processes of one user (the core sets tulmo-ui's Show event and creates and
// sets the manual-reset Quit event that tulmo-ui waits on).
//
// Design. The event `name` is the 16-byte file "<name>.event" in the per-user
// runtime folder, mapped shared by every handle: a state word, which waiters
// sleep on with a futex (shared futexes work across processes on a shared file
// mapping), the reset kind and a magic. Unlike a socket that one owner binds,
// this lets any handle set, reset and wait, as on Windows, and keeps the state
// while any handle is open even when the creator has gone.
//
// Lifetime follows the handles, as for a kernel object: each handle holds a
// shared flock on the file; a closing handle that can turn its lock exclusive
// is the last one and removes the file. A new file is filled in under a
// temporary name and linked into place, so nobody sees it half made. A file
// left by a holder that died (no lock on it) counts as no event.
//
// Auto-reset: a wait that finds the event set consumes it (one waiter per
// set); manual-reset: it stays set for every waiter until reset.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "platform/fd.h"

namespace tulmo::platform {

enum class EventReset { automatic, manual };

class NamedEvent {
  public:
    // Creates the event, or opens it when a handle already holds it; then the
    // existing event's reset kind and state count, not the arguments.
    static base::Result<NamedEvent> create(std::string_view name, EventReset reset,
                                           bool initially_set);
    // Opens the event when some handle holds it; nothing otherwise.
    static base::Result<std::optional<NamedEvent>> open(std::string_view name);

    // The same at an explicit file path (tests, and callers with their own folder).
    static base::Result<NamedEvent> create_path(const std::filesystem::path& path, EventReset reset,
                                                bool initially_set);
    static base::Result<std::optional<NamedEvent>> open_path(const std::filesystem::path& path);

    NamedEvent(NamedEvent&& o) noexcept;
    NamedEvent& operator=(NamedEvent&& o) noexcept;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    // Closes the handle; the last handle removes the event.
    ~NamedEvent();

    // Sets the event and wakes its waiters (all for manual reset, one for auto).
    void set();
    void reset();
    // Waits up to `timeout_ms` (negative: no limit) for the event. True when
    // it was set (and, for auto reset, taken), false on time-out.
    bool wait(int timeout_ms);

    EventReset reset_kind() const;
    // Whether the event is set now (tests; the answer may be old at once).
    bool is_set() const;
    const std::filesystem::path& path() const { return m_path; }

  private:
    struct Shared;
    NamedEvent(std::filesystem::path path, UniqueFd fd, Shared* shared)
        : m_path(std::move(path)), m_fd(std::move(fd)), m_shared(shared) {}
    static base::Result<std::optional<NamedEvent>> open_or_create(const std::filesystem::path& path,
                                                                  bool create, EventReset reset,
                                                                  bool initially_set);
    void close();

    std::filesystem::path m_path;
    UniqueFd m_fd;
    Shared* m_shared = nullptr;
};

}  // namespace tulmo::platform

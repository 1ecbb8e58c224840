#pragma once

// The main thread's message loop: the stand-in for the Windows thread message
// queue (GetMessageW / PostThreadMessageW / WM_QUIT).
//
// Design: the loop runs a GLib main context, so everything that needs GLib
// on the main thread (the tray through libayatana-appindicator3 and GTK) is
// served by the same loop, and further descriptors (the X connection for raw
// input) are added as GLib fd sources. Posted messages and quit requests go,
// in posting order, through one queue whose eventfd is a source of that
// context; a quit ends `run` when it is reached, so the messages posted before
// it are all handled first. Signals (signals.h) arrive the same way.
//
// main_thread_id: the process-wide id of the thread that registered its loop
// as the main loop (0 until then). Posting to the main loop before that
// returns false and posts nothing.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "platform/fd.h"
#include "platform/signals.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GSource GSource;

namespace tulmo::platform {

// Thread message ids from here up belong to the application (WM_APP).
inline constexpr std::uint32_t kMessageApp = 0x8000;

struct LoopMessage {
    std::uint32_t id = 0;
    std::uint64_t value = 0;
};

// A descriptor watched by a loop; dropping it removes the watch.
class FdWatch {
  public:
    FdWatch() = default;
    explicit FdWatch(GSource* source) : m_source(source) {}
    FdWatch(FdWatch&& o) noexcept : m_source(std::exchange(o.m_source, nullptr)) {}
    FdWatch& operator=(FdWatch&& o) noexcept;
    FdWatch(const FdWatch&) = delete;
    FdWatch& operator=(const FdWatch&) = delete;
    ~FdWatch();

  private:
    GSource* m_source = nullptr;
};

class MainLoop {
  public:
    // A loop on `context`; on GLib's global default context when null (the
    // one GTK and the tray use). Runs on the thread that calls `run`.
    static base::Result<std::unique_ptr<MainLoop>> create(GMainContext* context = nullptr);
    // A loop on a new context of its own, for a thread that must not run
    // GLib's default context (which GTK runs on the main thread).
    static base::Result<std::unique_ptr<MainLoop>> create_private();
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Called on the loop's thread for every posted message, in posting order.
    void set_message_handler(std::function<void(const LoopMessage&)> handler);
    // Called on the loop's thread for every signal that arrives (signals.h).
    // Installs the process's handlers for those signals; one loop per process.
    base::Status watch_signals(std::function<void(SignalEvent)> handler);
    // Watches `fd` for `events` (poll bits); `callback` gets the revents on
    // the loop's thread and returns false to stop watching.
    FdWatch watch_fd(int fd, short events, std::function<bool(short)> callback);

    // Makes this loop the main loop and the calling thread's id the
    // main_thread_id. Returns that id.
    std::uint32_t register_as_main();

    // From any thread. False only when the loop can no longer take messages.
    bool post_quit();
    bool post_message(LoopMessage message);

    // Handles sources and messages until a posted quit is reached. Messages
    // posted after that quit stay queued for a later `run`.
    void run();

    GMainContext* context() const { return m_context; }

  private:
    struct Entry {
        bool quit = false;
        LoopMessage message;
    };

    MainLoop() = default;
    bool push(Entry entry);
    void drain();
    void dispatch_signals();

    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    UniqueFd m_wake;
    FdWatch m_wake_watch;
    FdWatch m_signal_watch;
    std::function<void(const LoopMessage&)> m_on_message;
    std::function<void(SignalEvent)> m_on_signal;
    bool m_running = false;

    std::mutex m_mutex;
    std::deque<Entry> m_queue;
};

// 0 until a loop registers as the main loop.
std::uint32_t main_thread_id();
// Post to the main loop: false (nothing posted) while main_thread_id is 0.
bool post_quit_to_main_loop();
bool post_message_to_main_loop(std::uint32_t id, std::uint64_t value);

}  // namespace tulmo::platform

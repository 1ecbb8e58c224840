#pragma once

// One Xlib connection of the platform layer. Xlib's default error handlers
// end the process on any protocol error (a window that vanished between two
// requests is enough) and when the server goes away, so every connection
// opened here has its errors counted and a lost server only marks it dead;
// connections opened elsewhere (GTK's) keep the handlers they had.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"

typedef struct _XDisplay Display;

namespace tulmo::platform::x11 {

// Held while a connection to the X server is opened anywhere in the process
// (ours, libatspi's, GTK's set-up). Xlib keeps its process-wide lock while it
// waits for the server to take a new connection, and GTK's set-up grabs the
// server and then asks for that same lock: a connection opened on another
// thread in that moment waits for a server that waits for GTK, for ever.
std::mutex& display_open_mutex();

// Whether DISPLAY names an X display at all.
bool display_named();
// Whether the display DISPLAY names accepts a connection now: nothing, or
// why not ("ekran yok (DISPLAY boş)", "X ekranına bağlanılamadı (:0)").
std::optional<std::string> display_unreachable();

class Connection {
  public:
    // Opens the display named by DISPLAY; the socket is close-on-exec.
    static base::Result<std::unique_ptr<Connection>> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* get() const { return m_display; }
    int fd() const;
    // Whether the connection broke; nothing more comes from it then.
    bool dead() const;
    // Waits until the server has handled every request sent so far, then
    // returns how many of them failed since the last call.
    int sync_errors();

  private:
    explicit Connection(Display* display);
    Display* m_display = nullptr;
};

}  // namespace tulmo::platform::x11

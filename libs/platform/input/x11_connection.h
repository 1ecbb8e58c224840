#pragma once

// One Xlib connection of the platform layer. Xlib's default error handler
// ends the process on any protocol error (a window that vanished between two
// requests is enough), so every connection opened here has its errors counted
// instead; connections opened elsewhere (GTK's) keep the handler that was
// there before ours.

#include <memory>

#include "base/error.h"

typedef struct _XDisplay Display;

namespace tulmo::platform::x11 {

// Whether DISPLAY names an X display at all.
bool display_named();

class Connection {
  public:
    // Opens the display named by DISPLAY; the socket is close-on-exec.
    static base::Result<std::unique_ptr<Connection>> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* get() const { return m_display; }
    int fd() const;
    // Waits until the server has handled every request sent so far, then
    // returns how many of them failed since the last call.
    int sync_errors();

  private:
    explicit Connection(Display* display);
    Display* m_display = nullptr;
};

}  // namespace tulmo::platform::x11

#pragma once

// The event relay of main mode: one subscription to the core's events,
// handed to the app's own windows as the webview event "core-event".

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "platform/webview/shell_host.h"

namespace tulmo::ui {

// Sends one payload as "core-event" to the window `label`.
void emit_core_event_to(platform::ShellHost& host, std::string_view label, base::Json payload);
// Sends it to every window of `labels` whose page is on the app scheme now;
// no other window ever gets a core event.
void emit_core_event(platform::ShellHost& host, const std::vector<std::string>& labels,
                     const base::Json& payload);

// Relays the lines of one subscribed connection until it ends: the first line
// (the subscription's reply) as {"type":"resync"}, every later one as its
// "params" (null when it has none); a line that is not exactly one JSON value
// is skipped. `emit` receives each payload. Reads go in `chunk_bytes`.
base::Status relay_connection(int fd, const std::function<void(base::Json)>& emit,
                              std::size_t chunk_bytes = 65536);

class EventRelay {
  public:
    EventRelay(platform::ShellHost& host, std::vector<std::string> labels, bool start_core);

    // Starts thread "tulmo-ui-events", which runs for the rest of the process:
    // connect (starting the core when allowed and needed), subscribe, relay,
    // and after an end or an error wait 1 s and begin again.
    base::Status start();

  private:
    void run();

    platform::ShellHost& m_host;
    std::vector<std::string> m_labels;
    bool m_start_core;
};

}  // namespace tulmo::ui

#include "ipc/shell_calls.h"

#include <mutex>

namespace tulmo::core {

namespace {

struct Slot {
    std::mutex mutex;
    ShellCalls calls;
};

Slot& slot() {
    // Never destroyed: detached pipe threads may still post while the process ends.
    static auto* s = new Slot;
    return *s;
}

}  // namespace

void set_shell_calls(ShellCalls calls) {
    std::lock_guard lock(slot().mutex);
    slot().calls = std::move(calls);
}

bool post_quit_to_shell() {
    std::function<bool()> post;
    {
        std::lock_guard lock(slot().mutex);
        post = slot().calls.post_quit;
    }
    return post && post();
}

void signal_ui_quit_from_shell() {
    std::function<void()> signal;
    {
        std::lock_guard lock(slot().mutex);
        signal = slot().calls.signal_ui_quit;
    }
    if (signal) signal();
}

}  // namespace tulmo::core

#pragma once

// The shell's life-cycle calls that the pipe makes (the quit of "core.shutdown"
// and of a lost listener), handed down by start-up so that the pipe does not
// reach up into the shell.

#include <functional>

namespace tulmo::core {

struct ShellCalls {
    // Posts the quit to the main loop; false when it could not be posted
    // (the loop is not registered yet). From any thread.
    std::function<bool()> post_quit;
    // Tells tulmo-ui to exit (its Quit event). From any thread.
    std::function<void()> signal_ui_quit;
};

// Stored once by start-up before the pipe thread starts; a later call
// replaces it (tests).
void set_shell_calls(ShellCalls calls);

// The handed-down quit; false while none was handed down.
bool post_quit_to_shell();
// The handed-down UI quit; nothing while none was handed down.
void signal_ui_quit_from_shell();

}  // namespace tulmo::core

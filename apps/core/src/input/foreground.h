#pragma once

// Whether the user is typing into a text field of the program in front:
// the foreground test (window class, caret), the focus watch thread
// "tulmo-focus" that asks the accessibility layer every 200 ms, the typing
// probe the Controller's hotkey path calls, and the thorough test that a
// writable text field has the focus (before text is typed into it).
//
// Known text programs are recognised by their X window class (either part of
// WM_CLASS, exact): the Linux counterparts of Notepad, Word, the browsers and
// the programs built on web engines, and the consoles and terminals. X11 has
// no system caret, so `caret_shown` is always false here: a program outside
// the table counts as not typing for the watch and the probe.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/input/foreground.h"

namespace tulmo::core {

struct ForegroundFacts {
    bool known_class = false;
    bool caret_shown = false;
};

// Whether `name` is one of the known text-program classes.
bool is_known_text_class(std::string_view name);

// From any thread; no accessibility query.
ForegroundFacts foreground_class_test();

// The switches and answers of the watch, one byte each, read without a lock.
// focus_watch_wanted: true at start; the settings apply sets it to
// `pause_while_typing` each time.
std::atomic<bool>& focus_watch_wanted();
// True while the watch thread has its accessibility connection.
std::atomic<bool>& focus_watch_running();
// The watch's last answer.
std::atomic<bool>& typing_now();

// Starts the detached thread "tulmo-focus"; nothing is reported when it
// cannot start (the probe then answers from the foreground facts).
void spawn_focus_watch();
// The thread's body: attach, sleep 200 ms, pass, for the life of the
// process. Without the accessibility layer (no session bus, a bus that is
// gone or refuses us, one lost while running) the watch is down: the probe
// answers from the foreground facts, one log line gives the reason, and the
// attach is asked for again on later rounds (the inspector itself tries at
// most once a minute).
void focus_watch_loop();

// What the watch thread keeps between rounds.
struct FocusWatch {
    std::shared_ptr<platform::FocusInspector> inspector;
    std::string logged;  // the reason last logged for being down
};
// Attaches when not attached; whether the watch has its inspector.
bool focus_watch_attach(FocusWatch& watch);
// One pass when attached; a lost connection takes the watch down.
void focus_watch_round(FocusWatch& watch);
// Marks the watch down for `why`, logging it unless it was the last reason.
void focus_watch_down(FocusWatch& watch, const base::Error& why);
// One pass of the watch (after its 200 ms sleep); fails when the
// inspector's connection is lost.
base::Status focus_watch_pass(platform::FocusInspector& inspector);

// 2: the watch runs and reports typing; 3: it runs and reports none;
// 1: no watch, and the foreground window is of a known class or shows a
// caret; 0: no watch and neither. Never blocks on the accessibility layer.
int typing_probe();

// Whether a writable text field has the keyboard focus, asked on the calling
// thread. It asks the accessibility layer whenever some window has the
// focus: without a caret to go by, skipping the question for programs
// outside the class table would refuse typing into most of them. Every failed query counts as no;
// an Edit without a Value pattern counts as writable.
bool focused_text_input();
// The rule applied to an element the accessibility layer described.
bool writable_text_field(const platform::FocusedElement& element);

}  // namespace tulmo::core

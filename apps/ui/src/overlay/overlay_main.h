#pragma once

// tulmo-ui's overlay mode: the in-game menu and the translator card over
// games, one process per user and core, started by the core.

#include <string>
#include <vector>

#include "overlay/overlay_windows.h"
#include "router.h"

namespace tulmo::ui {

// The two window labels; neither is main mode's "main".
inline constexpr std::string_view kOverlayLabel = "overlay";
inline constexpr std::string_view kMenuLabel = "menu";

// Both labels get exactly rpc, menu_show, menu_hide and overlay_hide; rpc
// runs on the blocking pool, the window commands on the host's main thread
// (the router's caller).
void add_overlay_commands(Router& router, OverlayContext& ctx);

// Runs overlay mode; the process's exit code. The fatal message of a failed
// start goes to standard error as one line.
int run_overlay(bool gpu);

#ifdef TULMO_TEST_HOOKS
// Overlay mode headless on the test bridge: the scripted windows stand in for
// GTK and X, a fake for the global hotkey; the relay and the router are real.
int run_overlay_bridge();
#endif

}  // namespace tulmo::ui

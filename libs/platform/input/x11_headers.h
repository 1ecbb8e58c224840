#pragma once

// The X11 headers the platform layer uses, with Xlib's macro `Status`
// removed again: it would turn every later base::Status into "int". Xlib's
// own declarations have been read by then, so nothing of X is lost.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#undef Status

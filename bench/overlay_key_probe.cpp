// The hotkey benchmark's X11 side, as small as Xlib allows:
//   overlay_key_probe grab KEYSYM   grabs the key on the root window (under
//       every CapsLock/NumLock combination) and maps its own window on a
//       press, unmaps it on the next: the reference for the overlay's grab.
//       Prints "window <id>" once the grab is in place.
//   overlay_key_probe watch ID      prints "map <ns>" and "unmap <ns>" (the
//       monotonic clock) for each MapNotify and UnmapNotify of window ID.
//       Prints "ready" once it listens.
// Both run until killed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int grab(Display* d, const char* keysym_name) {
    const KeySym sym = XStringToKeysym(keysym_name);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (code == 0) {
        std::fprintf(stderr, "no key %s\n", keysym_name);
        return 2;
    }
    const Window root = DefaultRootWindow(d);
    for (unsigned locks :
         {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
        XGrabKey(d, code, locks, root, False, GrabModeAsync, GrabModeAsync);
    }
    Bool repeat_detectable = False;
    XkbSetDetectableAutoRepeat(d, True, &repeat_detectable);
    const Window w = XCreateSimpleWindow(d, root, 150, 100, 980, 600, 0, 0, 0x202020);
    XStoreName(d, w, "probe");
    XSync(d, False);
    std::printf("window %lu\n", w);
    std::fflush(stdout);
    bool mapped = false;
    bool held = false;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == KeyRelease && e.xkey.keycode == code) held = false;
        if (e.type != KeyPress || e.xkey.keycode != code || held) continue;
        held = true;
        mapped = !mapped;
        if (mapped) {
            XMapRaised(d, w);
        } else {
            XUnmapWindow(d, w);
        }
        XFlush(d);
    }
}

int watch(Display* d, const char* id_text) {
    const Window w = std::strtoul(id_text, nullptr, 0);
    XSelectInput(d, w, StructureNotifyMask);
    XSync(d, False);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        const long long now = monotonic_ns();
        if (e.type == MapNotify && e.xmap.window == w) std::printf("map %lld\n", now);
        if (e.type == UnmapNotify && e.xunmap.window == w) std::printf("unmap %lld\n", now);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "grab") != 0 && std::strcmp(argv[1], "watch") != 0)) {
        std::fprintf(stderr, "usage: %s grab KEYSYM | watch WINDOW_ID\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    return std::strcmp(argv[1], "grab") == 0 ? grab(d, argv[2]) : watch(d, argv[2]);
}

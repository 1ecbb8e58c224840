// A stand-in program on the clipboard for the clipboard tests, on plain Xlib:
//   silent   takes CLIPBOARD and never answers a request;
//   image    owns CLIPBOARD offering only "image/png";
//   latin1   owns CLIPBOARD offering only STRING ("café" in Latin-1);
//   manager  a clipboard manager: takes CLIPBOARD_MANAGER and, when asked to
//            SAVE_TARGETS, copies the text and then owns CLIPBOARD itself.
// It prints "ready" once it owns its selection, and "saved" after a copy.

#include <cstdio>
#include <cstring>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

Display* d = nullptr;
Window win = 0;

Atom atom(const char* name) { return XInternAtom(d, name, False); }

// Waits for the SelectionNotify of our own conversion request.
bool fetch(Atom selection, Atom target, Atom prop, Time time, std::string& out) {
    XConvertSelection(d, selection, target, prop, win, time);
    XFlush(d);
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != SelectionNotify || ev.xselection.requestor != win) continue;
        if (ev.xselection.property == None) return false;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, win, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                           &after, &data);
        out.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
        return true;
    }
}

void reply(const XSelectionRequestEvent& req, Atom property) {
    XEvent r{};
    r.xselection.type = SelectionNotify;
    r.xselection.requestor = req.requestor;
    r.xselection.selection = req.selection;
    r.xselection.target = req.target;
    r.xselection.time = req.time;
    r.xselection.property = property;
    XSendEvent(d, req.requestor, False, NoEventMask, &r);
    XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const bool manager = std::strcmp(argv[1], "manager") == 0;
    const bool image = std::strcmp(argv[1], "image") == 0;
    const bool latin1 = std::strcmp(argv[1], "latin1") == 0;
    d = XOpenDisplay(nullptr);
    if (!d) return 1;
    win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = atom("CLIPBOARD"), targets = atom("TARGETS"), utf8 = atom("UTF8_STRING"),
               save = atom("SAVE_TARGETS"), prop = atom("PEER_DATA");
    const Atom own = manager ? atom("CLIPBOARD_MANAGER") : clipboard;
    XSetSelectionOwner(d, own, win, CurrentTime);
    if (XGetSelectionOwner(d, own) != win) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    std::string text = image ? "\x89PNG" : "caf\xE9";
    // The owner of one format serves it from the start.
    bool holding = image || latin1;
    const Atom format = image ? atom("image/png") : latin1 ? XA_STRING : utf8;
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != SelectionRequest || !(manager || image || latin1)) continue;
        const XSelectionRequestEvent req = ev.xselectionrequest;
        const Atom property = req.property == None ? req.target : req.property;
        if (req.selection == own && req.target == save) {
            const bool saved = fetch(clipboard, utf8, prop, req.time, text);
            if (saved) {
                XSetSelectionOwner(d, clipboard, win, CurrentTime);
                holding = XGetSelectionOwner(d, clipboard) == win;
                std::printf("saved\n");
                std::fflush(stdout);
            }
            reply(req, saved ? property : None);
        } else if (req.selection == clipboard && holding && req.target == targets) {
            const Atom offered[] = {targets, format};
            XChangeProperty(d, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            reply(req, property);
        } else if (req.selection == clipboard && holding &&
                   (req.target == format || (manager && req.target == XA_STRING))) {
            XChangeProperty(d, req.requestor, property, req.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
            reply(req, property);
        } else {
            reply(req, None);
        }
    }
}

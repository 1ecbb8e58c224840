/*
 * Reads and writes the X11 clipboard as text through one background thread that owns the X
 * connection. The public functions queue a Request, wake the thread through an eventfd and block
 * until it is answered. Between requests the thread polls the eventfd and the X socket together.
 * It has to, because X stores no clipboard: text we write stays in this process and is sent to
 * each program that asks for it. A hand-off lets a clipboard manager copy that text while the
 * process still runs.
 */
#include "platform/clipboard/clipboard.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/thread.h"
#include "base/unicode.h"
#include "platform/fd.h"
#include "platform/input/x11_connection.h"
// Last, and right before the house's X headers, which take Xlib's `Status`
// macro away again.
#include <X11/extensions/Xfixes.h>

#include "platform/input/x11_headers.h"

namespace tulmo::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kOwnAttempts = 10;
constexpr auto kAttemptPause = 30ms;
// Another program's answer (and each of its chunks) within the ten attempts
// 30 ms apart that the system's clipboard rule allows.
constexpr auto kAnswerWait = 300ms;
// Limits the wait for a clipboard manager that is slow or never answers.
constexpr auto kHandOffWait = 500ms;
constexpr const char* kBusy = "pano başka bir programda açık";
constexpr const char* kUnavailable = "pano kullanılamıyor";

// Sequence has no work of its own: connect(), run before every request, handles the waiting events
// and so brings the counter up to date.
enum class Kind { Read, Write, Sequence, HandOff };

// Lives on the stack of the thread that submits it while the queue holds a bare pointer, so
// submit() must not return before `done` is set. `done` changes under Shared::mutex, and that lock
// also publishes `result`.
struct Request {
    Kind kind;
    std::string text;
    bool done = false;
    base::Result<std::string> result;
};

// One outgoing incremental transfer of our text to another program.
struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    // Shared with the worker's current text, so a later write does not change what a running
    // transfer sends.
    std::shared_ptr<const std::string> data;
    std::size_t offset = 0;
};

// What the calling threads and the clipboard thread share. The mutex guards the queue and each
// request's `done`; `start_error` is written only inside the call_once.
struct Shared {
    std::mutex mutex;
    std::condition_variable answered;
    std::deque<Request*> queue;
    UniqueFd wake;
    std::atomic<std::uint64_t> sequence{0};
    std::once_flag started;
    // Lets clipboard_hand_off() return without starting the thread just to find nothing to hand
    // over.
    std::atomic<bool> running{false};
    std::optional<std::string> start_error;
};

Shared& shared() {
    static auto* s = new Shared;  // never destroyed: the thread outlives exit
    return *s;
}

// Cuts an incomplete sequence off the end of a text that was cut at a byte
// count, so the cut never becomes a replacement character.
void trim_partial_tail(std::string& s) {
    // Three bytes back are enough: a UTF-8 sequence has at most four, so a cut one has at most
    // three. With E2 82 at the end, 82 is skipped as a continuation byte, E2 is a lead byte
    // without its whole sequence, and both go.
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        const auto c = static_cast<unsigned char>(s[s.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        if (c >= 0xC0 && base::utf8_sequence_length(s, s.size() - back) == 0) {
            s.resize(s.size() - back);
        }
        return;
    }
}

std::string latin1_to_utf8(std::string_view s) {
    std::string out;
    // Latin-1 byte values are the Unicode code points. The unsigned type matters: 0xE9 must arrive
    // as U+00E9, not as a negative number.
    for (unsigned char c : s) base::append_utf8(out, c);
    return out;
}

// Belongs to the clipboard thread alone, so its members need no lock; only what goes through
// shared() is seen by other threads.
class Worker {
  public:
    void run() {
        Shared& s = shared();
        for (;;) {
            // Must come before the poll: a round trip made for a request can leave events in
            // Xlib's own queue, where the socket no longer shows as readable and the poll would
            // sleep on them.
            pump();
            pollfd fds[2] = {{s.wake.get(), POLLIN, 0}, {-1, POLLIN, 0}};
            // Without a connection the descriptor stays -1, which poll ignores; the thread then
            // sleeps until a request makes connect() try again.
            if (alive()) fds[1].fd = m_conn->fd();
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[0].revents & POLLIN) {
                // The read resets the eventfd to zero, so several wakes can merge into one.
                // Nothing is lost, as serve_requests() takes the whole queue.
                std::uint64_t n;
                (void)::read(s.wake.get(), &n, sizeof n);
                serve_requests();
            }
        }
    }

  private:
    std::unique_ptr<x11::Connection> m_conn;
    Display* m_d = nullptr;
    Window m_win = 0;
    Atom m_clipboard = 0, m_targets = 0, m_timestamp = 0, m_utf8 = 0, m_text_plain = 0, m_incr = 0,
         m_manager = 0, m_save_targets = 0, m_time_prop = 0, m_prop = 0;
    int m_prop_generation = 0;
    int m_xfixes_base = -1;
    // The text we serve while we own the clipboard; null when we do not.
    std::shared_ptr<const std::string> m_owned;
    Time m_owned_time = CurrentTime;
    std::vector<Transfer> m_transfers;
    std::string m_display_name;

    bool alive() const { return m_conn && !m_conn->dead(); }

    void serve_requests() {
        Shared& s = shared();
        std::deque<Request*> batch;
        {
            // Only the swap is under the lock, so other threads can queue requests while this
            // batch waits on the X server.
            std::lock_guard lock(s.mutex);
            batch.swap(s.queue);
        }
        for (Request* r : batch) {
            r->result = handle(*r);
            std::lock_guard lock(s.mutex);
            // The last touch of the request: once the lock is released its thread may return and
            // the object is gone.
            r->done = true;
        }
        s.answered.notify_all();
    }

    base::Result<std::string> handle(Request& r) {
        if (auto down = connect(); !down) {
            // These two callers have no way to report an error: the counter keeps its last value,
            // and there is no text left to hand over.
            if (r.kind == Kind::Sequence || r.kind == Kind::HandOff) return std::string();
            return std::unexpected(std::move(down).error());
        }
        switch (r.kind) {
            case Kind::Read:
                return read();
            case Kind::Write: {
                if (auto w = write(r.text); !w) return std::unexpected(std::move(w).error());
                return std::string();
            }
            case Kind::Sequence:
                return std::string();
            case Kind::HandOff:
                hand_off();
                return std::string();
        }
        return std::string();
    }

    // (Re)opens the connection after a lost server; what we owned went with it.
    base::Status connect() {
        // A server that went away shows on the next read of its socket.
        pump();
        // Looked up for every request, so a changed DISPLAY leads to a new connection.
        const char* display = std::getenv("DISPLAY");
        if (alive() && display && m_display_name == display) return {};
        m_display_name = display ? display : "";
        m_conn.reset();
        // Ownership and the requestors' window ids belong to the old connection and mean nothing
        // on the next one.
        m_owned.reset();
        m_transfers.clear();
        auto conn = x11::Connection::open();
        if (!conn) return std::unexpected(base::Error(kUnavailable, conn.error().text()));
        m_conn = std::move(*conn);
        m_d = m_conn->get();
        // Never mapped. It serves as the selection owner, as the requestor, and as the holder of
        // the properties other programs answer into.
        m_win = XCreateSimpleWindow(m_d, DefaultRootWindow(m_d), 0, 0, 1, 1, 0, 0, 0);
        // server_time() and incremental() both wait for PropertyNotify on this window and would
        // time out without this mask.
        XSelectInput(m_d, m_win, PropertyChangeMask);
        auto atom = [&](const char* name) { return XInternAtom(m_d, name, False); };
        m_clipboard = atom("CLIPBOARD");
        m_targets = atom("TARGETS");
        m_timestamp = atom("TIMESTAMP");
        m_utf8 = atom("UTF8_STRING");
        m_text_plain = atom("text/plain;charset=utf-8");
        m_incr = atom("INCR");
        m_manager = atom("CLIPBOARD_MANAGER");
        m_save_targets = atom("SAVE_TARGETS");
        m_time_prop = atom("TULMO_TIME");
        m_prop = atom(("TULMO_CLIPBOARD_" + std::to_string(m_prop_generation)).c_str());
        int error_base = 0;
        if (XFixesQueryExtension(m_d, &m_xfixes_base, &error_base)) {
            XFixesSelectSelectionInput(m_d, m_win, m_clipboard, XFixesSetSelectionOwnerNotifyMask);
        } else {
            m_xfixes_base = -1;
        }
        XSync(m_d, False);
        if (!alive()) return base::fail(kUnavailable);
        return {};
    }

    // Handles every queued event.
    void pump() {
        while (alive() && XPending(m_d) > 0) {
            XEvent ev;
            XNextEvent(m_d, &ev);
            dispatch(ev);
        }
    }

    // The first event `match` accepts before `deadline`; the others are
    // handled meanwhile (our text keeps being served).
    std::optional<XEvent> wait_for(const std::function<bool(const XEvent&)>& match,
                                   Clock::time_point deadline) {
        for (;;) {
            while (alive() && XPending(m_d) > 0) {
                XEvent ev;
                XNextEvent(m_d, &ev);
                if (match && match(ev)) return ev;
                dispatch(ev);
            }
            // A lost connection ends the wait at once instead of at the deadline.
            if (!alive()) return std::nullopt;
            // Cut to whole milliseconds: with 0.4 ms left the count is 0 and the wait ends.
            // Otherwise the extra millisecond given to poll makes up for the cut.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{m_conn->fd(), POLLIN, 0};
            (void)::poll(&p, 1, static_cast<int>(left.count()) + 1);
        }
    }

    void dispatch(const XEvent& ev) {
        if (m_xfixes_base >= 0 && ev.type == m_xfixes_base + XFixesSelectionNotify) {
            const auto& n = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
            // Our own writes count when they are made.
            if (n.owner != m_win) shared().sequence.fetch_add(1);
            return;
        }
        switch (ev.type) {
            case SelectionRequest:
                serve(ev.xselectionrequest);
                break;
            case SelectionClear:
                // Another program took the clipboard. From here read() asks the new owner instead
                // of returning our old text.
                if (ev.xselectionclear.selection == m_clipboard) m_owned.reset();
                break;
            case PropertyNotify:
                // A requestor deletes the property when it has read it, which is its call for the
                // next chunk. Deletions that belong to no transfer match nothing there.
                if (ev.xproperty.state == PropertyDelete) continue_transfer(ev.xproperty);
                break;
            case DestroyNotify:
                // The window can no longer take chunks, so its transfer would never reach its end.
                std::erase_if(m_transfers, [&](const Transfer& t) {
                    return t.requestor == ev.xdestroywindow.window;
                });
                break;
            default:
                break;
        }
    }

    std::size_t max_chunk() const {
        // Xlib counts in units of four bytes, and 256 bytes are kept back for the request itself.
        // A limit of 65535 units gives 262140 - 256 = 261884 bytes, just under the 256 KiB cap.
        const long units = XMaxRequestSize(m_d);
        return std::min<std::size_t>(static_cast<std::size_t>(units) * 4 - 256, 256 * 1024);
    }

    void serve(const XSelectionRequestEvent& req) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = req.display;
        reply.xselection.requestor = req.requestor;
        reply.xselection.selection = req.selection;
        reply.xselection.target = req.target;
        reply.xselection.time = req.time;
        // None means refused. It stays so unless a branch below stores an answer, and the reply
        // goes out either way, so the requestor is not left waiting.
        reply.xselection.property = None;
        // Older clients may name no property; the convention is then to use the target's atom as
        // the property.
        const Atom property = req.property == None ? req.target : req.property;
        if (req.selection == m_clipboard && m_owned) {
            if (req.target == m_targets) {
                const Atom offered[] = {m_targets, m_timestamp, m_utf8, m_text_plain};
                XChangeProperty(m_d, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 4);
                reply.xselection.property = property;
            } else if (req.target == m_timestamp) {
                // Xlib takes 32-bit format items as an array of long, even where long has 64 bits.
                const long t = static_cast<long>(m_owned_time);
                XChangeProperty(m_d, req.requestor, property, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&t), 1);
                reply.xselection.property = property;
            } else if (req.target == m_utf8 || req.target == m_text_plain) {
                if (m_owned->size() > max_chunk()) {
                    // Too large for one request: the incremental protocol.
                    // Its deletions pace the chunks; its end drops the transfer.
                    XSelectInput(m_d, req.requestor, PropertyChangeMask | StructureNotifyMask);
                    const long size = static_cast<long>(m_owned->size());
                    XChangeProperty(m_d, req.requestor, property, m_incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&size), 1);
                    m_transfers.push_back({req.requestor, property, req.target, m_owned, 0});
                } else {
                    XChangeProperty(m_d, req.requestor, property, req.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(m_owned->data()),
                                    static_cast<int>(m_owned->size()));
                }
                reply.xselection.property = property;
            }
        }
        // Sent after the property is written, since the requestor reads the property as soon as
        // this event arrives.
        XSendEvent(m_d, req.requestor, False, NoEventMask, &reply);
        XFlush(m_d);
    }

    // The requestor took the last chunk: the next one, or the empty end.
    void continue_transfer(const XPropertyEvent& ev) {
        for (auto it = m_transfers.begin(); it != m_transfers.end(); ++it) {
            if (it->requestor != ev.window || it->property != ev.atom) continue;
            // With 600000 bytes and chunks of 261884, the deletions bring 261884, 261884, 76232
            // and then 0 bytes. The first of them is the deletion of the INCR announcement.
            const std::size_t n = std::min(max_chunk(), it->data->size() - it->offset);
            XChangeProperty(m_d, it->requestor, it->property, it->type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(it->data->data() + it->offset),
                            static_cast<int>(n));
            it->offset += n;
            // The empty chunk just written tells the requestor that the text is complete.
            if (n == 0) {
                XSelectInput(m_d, it->requestor, NoEventMask);
                m_transfers.erase(it);
            }
            XFlush(m_d);
            return;
        }
    }

    // A server time stamp: the time of a zero-length change to our window.
    Time server_time() {
        XChangeProperty(m_d, m_win, m_time_prop, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XFlush(m_d);
        auto ev = wait_for(
            [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == m_win &&
                       e.xproperty.atom == m_time_prop;
            },
            Clock::now() + kAnswerWait);
        // Without an answer the caller goes on with CurrentTime, which the server replaces with
        // its own time.
        return ev ? ev->xproperty.time : CurrentTime;
    }

    base::Status write(std::string_view text) {
        auto copy = std::make_shared<const std::string>(base::sanitize_utf8(text));
        const Time t = server_time();
        for (int attempt = 0; attempt < kOwnAttempts && alive(); ++attempt) {
            XSetSelectionOwner(m_d, m_clipboard, m_win, t);
            // Setting the owner reports no failure, and the server ignores a request older than
            // the last change of owner, so the result has to be asked for.
            if (XGetSelectionOwner(m_d, m_clipboard) == m_win) {
                // Only now does the new text replace the old one; a failed attempt leaves m_owned
                // as it was.
                m_owned = std::move(copy);
                m_owned_time = t;
                shared().sequence.fetch_add(1);
                return {};
            }
            // With no match function this is a pause that still handles events.
            wait_for(nullptr, Clock::now() + kAttemptPause);
        }
        return base::fail(kBusy);
    }

    base::Result<std::string> read() {
        if (m_owned) return finish(*m_owned);  // our own copy: never a round trip to ourselves
        if (XGetSelectionOwner(m_d, m_clipboard) == None) return std::string();
        auto utf8 = convert(m_utf8);
        // An owner that does not answer ends the read here. Only a refusal, an empty optional,
        // goes on to the Latin-1 form.
        if (!utf8) return std::unexpected(std::move(utf8).error());
        if (*utf8) return finish(std::move(**utf8));
        auto latin1 = convert(XA_STRING);
        if (!latin1) return std::unexpected(std::move(latin1).error());
        if (*latin1) return finish(latin1_to_utf8(**latin1));
        return std::string();  // neither form: an image, files
    }

    // The text up to its first NUL, as valid UTF-8.
    static std::string finish(std::string bytes) {
        if (const auto nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
        return base::sanitize_utf8(bytes);
    }

    // The owner's answer for `target`: the bytes (at most the cap), none when
    // it refused, or the busy error when it did not answer in time.
    base::Result<std::optional<std::string>> convert(Atom target) {
        // Clears what an earlier read may have left, so it cannot be taken for this answer.
        XDeleteProperty(m_d, m_win, m_prop);
        XConvertSelection(m_d, m_clipboard, target, m_prop, m_win, CurrentTime);
        XFlush(m_d);
        auto ev = wait_for(
            [&](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == m_win &&
                       e.xselection.selection == m_clipboard;
            },
            Clock::now() + kAnswerWait);
        if (!ev) return base::fail(kBusy);
        if (ev->xselection.property == None) return std::optional<std::string>();
        std::string out;
        bool capped = false;
        Atom type = None;
        if (!take_property(out, type, capped)) return std::optional<std::string>();
        if (!alive()) return base::fail(kUnavailable);  // the server went away
        // The owner announced an incremental transfer. take_property() has already deleted the
        // announcement, which asks for the first chunk.
        if (type == m_incr) {
            out.clear();
            const Incr end = incremental(out);
            if (end == Incr::Late) {
                fresh_property();
                return base::fail(kBusy);
            }
            capped = end == Incr::Capped;
        }
        if (capped) {
            trim_partial_tail(out);
            fresh_property();
        }
        return std::optional<std::string>(std::move(out));
    }

    // Chunks of a transfer left unfinished may still come for the old
    // property: later reads use a fresh one.
    void fresh_property() {
        ++m_prop_generation;
        m_prop = XInternAtom(m_d, ("TULMO_CLIPBOARD_" + std::to_string(m_prop_generation)).c_str(),
                             False);
    }

    // Appends our property's bytes (deleting it once read whole) up to the
    // cap; false when there is no property.
    bool take_property(std::string& out, Atom& type, bool& capped) {
        const std::size_t room = kClipboardReadCap - std::min(out.size(), kClipboardReadCap);
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // Xlib wants the length in four-byte units, rounded up here: room for 5 bytes asks for 2
        // units, so up to 8 bytes may come and the append below cuts them to 5.
        const long longs = static_cast<long>((room + 3) / 4);
        // The True argument deletes the property only when nothing is left unread. In an
        // incremental transfer that deletion is what makes the owner send the next chunk.
        if (XGetWindowProperty(m_d, m_win, m_prop, 0, longs, True, AnyPropertyType, &type, &format,
                               &items, &after, &data) != Success) {
            return false;
        }
        if (type == None) {
            if (data) XFree(data);
            return false;
        }
        const std::size_t bytes = items * static_cast<std::size_t>(format / 8);
        if (type != m_incr && data) {
            out.append(reinterpret_cast<const char*>(data), std::min(bytes, room));
        }
        if (data) XFree(data);
        // Either the server still holds unread bytes or the rounding brought more than fits; in
        // both cases the text was cut.
        if (after > 0 || (type != m_incr && bytes > room)) capped = true;
        return true;
    }

    enum class Incr { Done, Capped, Late };
    // Follows an incremental transfer to its end, the cap, or a chunk that
    // does not come in time (the same wait as for the first answer).
    Incr incremental(std::string& out) {
        for (;;) {
            // Our own deletions raise PropertyNotify too, hence the check for a new value. The
            // wait starts afresh for each chunk, so a long transfer may take longer than
            // kAnswerWait in all.
            auto ev = wait_for(
                [&](const XEvent& e) {
                    return e.type == PropertyNotify && e.xproperty.window == m_win &&
                           e.xproperty.atom == m_prop && e.xproperty.state == PropertyNewValue;
                },
                Clock::now() + kAnswerWait);
            if (!ev) return Incr::Late;
            const std::size_t before = out.size();
            Atom type = None;
            bool capped = false;
            if (!take_property(out, type, capped)) return Incr::Late;
            // A text that exactly fills the cap also ends here, as there is no room to take
            // another chunk.
            if (capped || out.size() >= kClipboardReadCap) return Incr::Capped;
            if (out.size() == before) return Incr::Done;  // the empty chunk ends it
        }
    }

    void hand_off() {
        if (!m_owned) return;
        // No clipboard manager is running, so nobody would answer and the wait would be for
        // nothing.
        if (XGetSelectionOwner(m_d, m_manager) == None) return;
        // Asks the manager to save the clipboard. It fetches the text through ordinary selection
        // requests, which the wait below answers through dispatch().
        XConvertSelection(m_d, m_manager, m_save_targets, None, m_win, m_owned_time);
        XFlush(m_d);
        // The manager asks for our targets and text meanwhile.
        (void)wait_for(
            [&](const XEvent& e) {
                return e.type == SelectionNotify && e.xselection.requestor == m_win &&
                       e.xselection.selection == m_manager;
            },
            Clock::now() + kHandOffWait);
    }
};

base::Result<std::string> submit(Kind kind, std::string text = {}) {
    Shared& s = shared();
    // Runs once per process. A failed start is remembered, and every later call returns the same
    // error without another try.
    std::call_once(s.started, [&] {
        s.wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!s.wake) {
            s.start_error = "eventfd";
            return;
        }
        auto started = base::Thread::spawn_detached("tulmo-clipboard", [] {
            // Never destroyed: the thread runs until the process ends.
            auto* worker = new Worker;
            worker->run();
        });
        if (!started) {
            s.start_error = started.error().text();
            return;
        }
        s.running.store(true);
    });
    if (s.start_error) return std::unexpected(base::Error(kUnavailable, *s.start_error));
    Request r{kind, std::move(text)};
    {
        std::lock_guard lock(s.mutex);
        // Queued before the wake, so the thread finds the request when it looks.
        s.queue.push_back(&r);
    }
    const std::uint64_t one = 1;
    (void)::write(s.wake.get(), &one, sizeof one);
    std::unique_lock lock(s.mutex);
    // No time limit here: returning early would leave the thread with a pointer to a dead request.
    s.answered.wait(lock, [&] { return r.done; });
    return std::move(r.result);
}

}  // namespace

base::Result<std::string> clipboard_read_text() {
    // Checked first, so that a process without a display never starts the thread.
    if (!x11::display_named()) {
        return std::unexpected(base::Error(kUnavailable, "ekran yok (DISPLAY boş)"));
    }
    return submit(Kind::Read);
}

base::Status clipboard_write_text(std::string_view text) {
    if (!x11::display_named()) {
        return std::unexpected(base::Error(kUnavailable, "ekran yok (DISPLAY boş)"));
    }
    auto done = submit(Kind::Write, std::string(text));
    if (!done) return std::unexpected(std::move(done).error());
    return {};
}

// Gives 0 without a display. Otherwise it waits until the thread has handled the events already
// received, so an owner change among them is counted. If the connection fails, the last count is
// returned.
std::uint64_t clipboard_sequence_number() {
    if (!x11::display_named()) return 0;
    (void)submit(Kind::Sequence);
    return shared().sequence.load();
}

void clipboard_hand_off() {
    // Never started: nothing of ours is on the clipboard.
    if (!shared().running.load() || !x11::display_named()) return;
    (void)submit(Kind::HandOff);
}

}  // namespace tulmo::platform

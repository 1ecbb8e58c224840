// The X11 global hotkey on a private Xvfb desktop (skipped without Xvfb).

#include "platform/input/global_hotkey.h"

#include <gtest/gtest.h>

#include "platform/fd.h"
#include "platform/input/testing/desktop_session.h"
#include "platform/input/x11_connection.h"
#include "platform/input/x11_headers.h"

namespace tulmo::platform {
namespace {

using testing::DesktopSession;

constexpr std::uint16_t kVkF9 = 0x78;
constexpr std::uint16_t kVkM = 0x4D;

// Presses counted within 5 s, until `want` arrived.
int presses(GlobalHotkey& hotkey, int want) {
    int got = 0;
    const std::int64_t deadline = monotonic_ms() + 5000;
    while (got < want && monotonic_ms() < deadline) {
        (void)poll_one(hotkey.fd(), 0x001, 50);
        got += hotkey.dispatch();
    }
    return got;
}

// Whether a second client may grab the key under the given lock bits.
bool other_client_grabs(unsigned keysym, unsigned mods) {
    auto c = x11::Connection::open();
    if (!c) return false;
    Display* d = (*c)->get();
    const KeyCode kc = XKeysymToKeycode(d, keysym);
    XGrabKey(d, kc, mods, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
    const bool ok = (*c)->sync_errors() == 0;
    XUngrabKey(d, kc, mods, DefaultRootWindow(d));
    (void)(*c)->sync_errors();
    return ok;
}

TEST(X11GlobalHotkey, GrabsCountsOnePressPerHoldAndFreesTheOldKey) {
    std::string why;
    auto desktop = DesktopSession::start({false, false}, why);
    if (!desktop) GTEST_SKIP() << why;
    auto opened = open_x11_global_hotkey();
    ASSERT_TRUE(opened) << opened.error().text();
    GlobalHotkey& hotkey = **opened;
    ASSERT_TRUE(hotkey.set(GlobalKey{false, false, false, false, kVkF9}));
    EXPECT_FALSE(other_client_grabs(XK_F9, 0));
    EXPECT_FALSE(other_client_grabs(XK_F9, LockMask));

    ASSERT_EQ(desktop->run({"xdotool", "key", "F9"}).status, 0);
    EXPECT_EQ(presses(hotkey, 1), 1);
    // A held key repeats as presses without releases: one press.
    ASSERT_EQ(desktop->run({"xdotool", "keydown", "F9"}).status, 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(desktop->run({"xdotool", "keydown", "F9"}).status, 0);
    ASSERT_EQ(desktop->run({"xdotool", "keyup", "F9"}).status, 0);
    EXPECT_EQ(presses(hotkey, 1), 1);
    // One more press: a repeat counted late would show here as a second.
    ASSERT_EQ(desktop->run({"xdotool", "key", "F9"}).status, 0);
    EXPECT_EQ(presses(hotkey, 1), 1);

    // A new key frees the old one before it is grabbed.
    ASSERT_TRUE(hotkey.set(GlobalKey{true, true, false, false, kVkM}));
    EXPECT_TRUE(other_client_grabs(XK_F9, 0));
    for (unsigned lock :
         {0U, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
        EXPECT_FALSE(other_client_grabs(XK_m, ControlMask | ShiftMask | lock)) << lock;
    }
    ASSERT_TRUE(hotkey.set(std::nullopt));
    EXPECT_TRUE(other_client_grabs(XK_m, ControlMask | ShiftMask));
    EXPECT_FALSE(hotkey.current());
}

TEST(X11GlobalHotkey, AKeyAnotherClientHoldsIsRefused) {
    std::string why;
    auto desktop = DesktopSession::start({false, false}, why);
    if (!desktop) GTEST_SKIP() << why;
    auto holder = x11::Connection::open();
    ASSERT_TRUE(holder);
    Display* d = (*holder)->get();
    XGrabKey(d, XKeysymToKeycode(d, XK_F9), 0, DefaultRootWindow(d), False, GrabModeAsync,
             GrabModeAsync);
    ASSERT_EQ((*holder)->sync_errors(), 0);
    auto opened = open_x11_global_hotkey();
    ASSERT_TRUE(opened);
    EXPECT_FALSE((*opened)->set(GlobalKey{false, false, false, false, kVkF9}));
    EXPECT_FALSE((*opened)->current());
    // Nothing of ours stays grabbed: the lock combinations are free.
    EXPECT_TRUE(other_client_grabs(XK_F9, LockMask));
}

}  // namespace
}  // namespace tulmo::platform

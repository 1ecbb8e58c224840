#include "input/hotkey_dispatch.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "input/testing/fake_hotkey_controller.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

using testing::FakeHotkeyController;
using Calls = std::vector<std::string>;

HotkeyEvent press(std::uint16_t vk, bool ctrl = false) {
    return HotkeyPress{Hotkey{ctrl, false, false, false, HotkeyTrigger::key(vk)}};
}
HotkeyEvent release(HotkeyTrigger trigger) { return HotkeyRelease{trigger}; }

TEST(HotkeyDispatch, PressRunsItsActionUnderTheLockAndLogsOnlyFailures) {
    testing::ShellFolders dir;
    auto c = std::make_shared<FakeHotkeyController>();
    hotkey_event_callback(c, press(0x4B, true));
    c->action_error = "ses bulunamadı: #12";
    hotkey_event_callback(c, press(0x70));
    EXPECT_EQ(c->calls(), (Calls{"run Ctrl+K (locked)", "unlock", "run F1 (locked)", "unlock"}));
    EXPECT_EQ(dir.log_texts(), (Calls{"kısayol F1: ses bulunamadı: #12"}));
}

TEST(HotkeyDispatch, ReleasesEndAHoldOnlyInHoldMode) {
    auto c = std::make_shared<FakeHotkeyController>();
    hotkey_event_callback(c, release(HotkeyTrigger::key(0x4B)));  // no hold runs
    c->hold_running = true;
    c->hold_mode_hold = false;
    hotkey_event_callback(c, release(HotkeyTrigger::key(0x4B)));  // toggle mode
    c->hold_mode_hold = true;
    hotkey_event_callback(c, release(HotkeyTrigger::mouse(4)));
    EXPECT_EQ(c->calls(), (Calls{"unlock", "unlock", "end hold Mouse4 (locked)", "unlock"}));
}

TEST(HotkeyDispatch, PendingTranslatorWorkStartsAfterAnyEvent) {
    auto c = std::make_shared<FakeHotkeyController>();
    c->pending_translator_work = true;  // left behind by another operation
    hotkey_event_callback(c, release(HotkeyTrigger::key(0xA2)));
    EXPECT_EQ(c->calls(), (Calls{"translator work (locked)", "unlock"}));
}

TEST(HotkeyDispatch, ClipboardAndGrabRequestsRunOnTheirThreads) {
    auto c = std::make_shared<FakeHotkeyController>();
    c->set_clipboard_on_action = 77;
    hotkey_event_callback(c, press(0x54, true));
    ASSERT_TRUE(c->wait_worker_calls(1));
    c->set_clipboard_on_action.reset();
    c->set_grab_on_action = true;
    // Two grabs in a row: two threads, one after the other on the lock.
    hotkey_event_callback(c, press(0x47, true));
    hotkey_event_callback(c, press(0x47, true));
    ASSERT_TRUE(c->wait_worker_calls(3));
    Calls calls = c->calls();
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + 3),
              (Calls{"run Ctrl+T (locked)", "unlock", "clipboard 77 on tulmo-mt-read"}));
    // The grab threads take the lock after the press that asked for them
    // has let go of it; the second press may come before or after them.
    EXPECT_EQ(calls[3], "run Ctrl+G (locked)");
    EXPECT_EQ(calls[4], "unlock");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "grab on tulmo-grab"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "run Ctrl+G (locked)"), 2);
}

}  // namespace
}  // namespace tulmo::core

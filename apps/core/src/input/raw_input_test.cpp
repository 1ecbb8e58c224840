/*
 * Drives the key-state model with scripted events and compares what comes out, mostly as text. A
 * Rig joins a fake source, a RawInputState and a clock that moves only through after, so the 1500
 * ms limits are tested to the millisecond without waiting. The last two tests go through
 * create_raw_input_window instead, once with a source factory and once with no display.
 */
#include "input/raw_input.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/main_loop.h"

#include "input/testing/fake_hotkey_controller.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

using platform::FakeInputSource;

constexpr std::uint16_t kCtrlL = 0xA2, kCtrlR = 0xA3, kShift = 0x10, kUp = 0x26, kK = 0x4B;

// A scripted source feeding a key state whose clock the test moves.
struct Rig {
    // The state's last modifier time starts at 0, which is 50,000 ms old here. The first modifier
    // down still asks the keyboard nothing, because no flag is set yet.
    std::uint64_t now = 50'000;
    std::vector<HotkeyEvent> out;
    // The key codes the state asked the live keyboard about, in order; empty means that no stale
    // check took place.
    std::vector<std::uint16_t> queried;
    std::unique_ptr<FakeInputSource> source;
    std::unique_ptr<RawInputState> state;

    // The callbacks capture this, so a Rig must stay where it was built. The state is made before
    // the source it queries, which works because no event can arrive until the source exists.
    explicit Rig(RawInputState::Sink sink = {}) {
        if (!sink) sink = [this](const HotkeyEvent& e) { out.push_back(e); };
        state = std::make_unique<RawInputState>(
            std::move(sink),
            [this](std::uint16_t vk) {
                queried.push_back(vk);
                return source->key_down(vk);
            },
            [this] { return now; });
        source = std::make_unique<FakeInputSource>(
            platform::InputHandlers{[this](const platform::RawInputEvent& e) { state->apply(e); },
                                    [this](std::uint32_t code) { state->session_event(code); }});
    }
    void after(std::uint64_t ms) { now += ms; }
};

// Events as text, so a failure shows them: "press Ctrl+Up", "release Up".
std::string text(const HotkeyEvent& e) {
    if (const auto* p = std::get_if<HotkeyPress>(&e)) return "press " + format_hotkey(p->hotkey);
    // A release carries only its trigger, so it is formatted as a hotkey with no modifiers.
    return "release " +
           format_hotkey(Hotkey{false, false, false, false, std::get<HotkeyRelease>(e).trigger});
}
std::vector<std::string> texts(const std::vector<HotkeyEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(text(e));
    return out;
}
using Texts = std::vector<std::string>;

TEST(RawInput, HeldCtrlWithAutoRepeatedUpIsOnePressAtTheControllerSide) {
    auto controller = std::make_shared<testing::FakeHotkeyController>();
    Rig rig([controller](const HotkeyEvent& e) { hotkey_event_callback(controller, e); });
    rig.source->key(kCtrlL, true);
    for (int i = 0; i < 3; ++i) {
        rig.after(i == 0 ? 400 : 33);  // the keyboard's repeat delay, then its rate
        // Each repeated Ctrl down renews the last modifier time, so the gaps of 400, 33 and 33 ms
        // stay far below the stale limit. Only the first Up down finds no held entry and becomes a
        // press.
        rig.source->key(kCtrlL, true);
        rig.source->key(kUp, true);
    }
    rig.source->key(kUp, false);
    rig.source->key(kCtrlL, false);
    EXPECT_EQ(controller->presses(),
              (std::vector<Hotkey>{{true, false, false, false, HotkeyTrigger::key(kUp)}}));
    // The two releases reach the Controller side too (no hold runs: nothing).
    EXPECT_EQ(controller->calls(),
              (std::vector<std::string>{"run Ctrl+Up (locked)", "unlock", "unlock", "unlock"}));
}

TEST(RawInput, KeyboardRepeatIsSilentUntilTheKeyGoesStale) {
    Rig rig;
    rig.source->key(kUp, true);
    rig.after(1500);
    rig.source->key(kUp, true);  // within 1500 ms of the last down: repeat
    // The silent down at 51,500 renewed the key's time, so the age at 53,001 is 1501 ms, just over
    // the limit.
    rig.after(1501);
    rig.source->key(kUp, true);  // its release was lost: counts again
    rig.source->key(kUp, false);
    EXPECT_EQ(texts(rig.out), (Texts{"press Up", "press Up", "release Up"}));
}

TEST(RawInput, MouseButtonsPressOnEveryDown) {
    Rig rig;
    rig.source->button(4, true);
    // The clock has not moved, so this press does not come from the stale rule: mouse buttons skip
    // the age test.
    rig.source->button(4, true);  // release lost
    rig.source->button(4, false);
    rig.source->button(5, true);
    EXPECT_EQ(texts(rig.out),
              (Texts{"press Mouse4", "press Mouse4", "release Mouse4", "press Mouse5"}));
}

TEST(RawInput, ModifiersOnlyFlagAndReleaseWithTheirOwnCode) {
    Rig rig;
    rig.source->key(kCtrlL, true);
    rig.source->key(kCtrlR, true);
    // The left Ctrl is still down, yet K below comes out without Ctrl, since either side's release
    // clears the group's flag.
    rig.source->key(kCtrlR, false);  // one of the two: the shared flag goes
    rig.source->key(kK, true);
    rig.source->key(kK, false);
    rig.source->key(kShift, true);  // the generic code counts the same
    // K was released above, so this is a new press and not a repeat.
    rig.source->key(kK, true);
    rig.source->key(0, true);     // no key
    rig.source->key(0xFF, true);  // no key
    EXPECT_EQ(texts(rig.out), (Texts{"release VK0xA3", "press K", "release K", "press Shift+K"}));
    EXPECT_TRUE(rig.queried.empty()) << "modifier events came within 1500 ms";
}

TEST(RawInput, StaleModifierFlagsAreCheckedAgainstTheKeyboard) {
    Rig held;
    held.source->key(kCtrlL, true);
    held.after(2000);  // no auto-repeat meanwhile
    // The flag is 2000 ms old, so the state asks for 0x11, the group's code, although 0xA2 was
    // pressed. The key is still down and the flag survives.
    held.source->key(kK, true);
    EXPECT_EQ(texts(held.out), (Texts{"press Ctrl+K"}));
    EXPECT_EQ(held.queried, (std::vector<std::uint16_t>{0x11}));

    Rig lost;
    lost.source->key(kCtrlL, true);
    lost.source->set_live(kCtrlL, false);  // released, but the event was lost
    lost.after(1400);
    lost.source->key(kK, true);  // too soon to doubt the flag
    lost.source->key(kK, false);
    // 1400 + 101 = 1501 ms since the Ctrl event, as K's own events do not renew the modifier time.
    // The check now finds Ctrl up and the press goes out as plain K.
    lost.after(101);
    lost.source->key(kK, true);
    EXPECT_EQ(texts(lost.out), (Texts{"press Ctrl+K", "release K", "press K"}));
}

TEST(RawInput, SessionEventsClearHeldKeysWithALogLine) {
    testing::ShellFolders dir;
    Rig rig;
    rig.source->key(kCtrlL, true);
    rig.source->key(kK, true);
    rig.source->session(platform::kSessionLock);
    // Nothing is left to clear after the lock, so this line is logged without the ending about
    // stuck keys. Code 6 below logs nothing at all.
    rig.source->session(platform::kSessionUnlock);
    rig.source->session(6);     // logoff: not a session event that is handled
    rig.source->key(kK, true);  // held before the lock: a fresh press now, without Ctrl
    EXPECT_EQ(texts(rig.out), (Texts{"press Ctrl+K", "press K"}));
    EXPECT_EQ(dir.log_texts(),
              (std::vector<std::string>{"kısayollar: oturum olayı 7, takılı tuşlar temizlendi",
                                        "kısayollar: oturum olayı 8"}));
}

TEST(RawInput, WindowFeedsItsSourceIntoTheSink) {
    GMainContext* context = g_main_context_new();
    auto loop = platform::MainLoop::create(context);
    g_main_context_unref(context);
    ASSERT_TRUE(loop.has_value());
    std::vector<HotkeyEvent> out;
    FakeInputSource* fake = nullptr;
    auto window = create_raw_input_window(
        **loop, [&](const HotkeyEvent& e) { out.push_back(e); },
        [&](platform::InputHandlers handlers)
            -> base::Result<std::unique_ptr<platform::InputSource>> {
            auto source = std::make_unique<FakeInputSource>(std::move(handlers));
            // The window owns the source; this plain pointer is only good while window lives.
            fake = source.get();
            return std::unique_ptr<platform::InputSource>(std::move(source));
        });
    ASSERT_TRUE(window.has_value()) << window.error().text();
    ASSERT_NE(fake, nullptr);
    fake->key(kShift, true);
    fake->key(0x70, true);
    EXPECT_EQ(texts(out), (Texts{"press Shift+F1"}));
}

TEST(RawInput, NoDisplayMeansNoHotkeysNotAFailedStart) {
    testing::ShellFolders dir;
    testing::ScopedEnv display("DISPLAY", std::nullopt);
    GMainContext* context = g_main_context_new();
    auto loop = platform::MainLoop::create(context);
    g_main_context_unref(context);
    ASSERT_TRUE(loop.has_value());
    // No factory is passed, so the display check runs and ends the function before any source is
    // opened. The result is a success holding a window without a source.
    auto window = create_raw_input_window(**loop, [](const HotkeyEvent&) {});
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ((*window)->source(), nullptr);
    EXPECT_EQ(
        dir.log_texts(),
        (std::vector<std::string>{"kısayollar: ekran yok (DISPLAY boş); kısayollar çalışmayacak"}));
}

}  // namespace
}  // namespace tulmo::core

/*
 * Checks typing into the focused field against fake desktop services: the wait for modifiers, the
 * focus checks, the cleaning and the batching. A Desk installs the fakes for the whole process and
 * supplies a clock that advances only when the code sleeps, so waits are exact and take no real
 * time. Each run asks for a new typer, which the Desk keeps so that its batches can be read
 * afterwards.
 */
#include "input/typing.h"

#include <gtest/gtest.h>

#include "input/desktop.h"

namespace tulmo::core {
namespace {

using platform::FocusedElement;

// The code under test asks for Shift by 0x10, so the Shift cases also need the fake typer to count
// 0xA0 as that group.
constexpr std::uint16_t kShift = 0xA0, kLWin = 0x5B;

// Hands the code a typer the test keeps: the code drops its own at the end.
struct KeptTyper final : platform::KeyTyper {
    std::shared_ptr<platform::FakeTyper> typer;
    bool key_down(std::uint16_t vk) override { return typer->key_down(vk); }
    std::size_t type_batch(std::u32string_view text) override { return typer->type_batch(text); }
};

// A desktop with a writable field in front, a recording typer and a clock
// that moves only when the code sleeps.
struct Desk {
    std::shared_ptr<platform::FakeForeground> foreground =
        std::make_shared<platform::FakeForeground>();
    std::shared_ptr<platform::FakeFocusInspector> inspector =
        std::make_shared<platform::FakeFocusInspector>();
    std::shared_ptr<platform::FakeTyper> typer;  // the one of the last run
    std::function<void(platform::FakeTyper&)> prepare_typer;
    bool typer_available = true;
    std::int64_t now = 1000;
    std::vector<int> sleeps;
    TypingTime time{[this] { return now; },
                    [this](int ms) {
                        sleeps.push_back(ms);
                        now += ms;
                        // Called after the clock has moved, so the hook sees the time at the end
                        // of the sleep.
                        if (on_sleep) on_sleep();
                    }};
    std::function<void()> on_sleep;

    Desk() {
        foreground->set(platform::ForegroundWindow{7, {"discord", "discord"}, false});
        writable(true);
        // The services are global: the Desk built last is the one in use, and the destructor puts
        // back the real ones, not those of an earlier Desk. Where a test has several, each must
        // finish its runs before the next is built.
        set_desktop_services(
            {[this] { return std::static_pointer_cast<platform::ForegroundSource>(foreground); },
             [this]() -> base::Result<std::shared_ptr<platform::FocusInspector>> {
                 return std::static_pointer_cast<platform::FocusInspector>(inspector);
             },
             [this]() -> base::Result<std::unique_ptr<platform::KeyTyper>> {
                 if (!typer_available) return base::fail("X sunucusunda XTest yok");
                 typer = std::make_shared<platform::FakeTyper>();
                 // Runs before the typer is handed over, so keys set down here are already held at
                 // the first poll.
                 if (prepare_typer) prepare_typer(*typer);
                 auto kept = std::make_unique<KeptTyper>();
                 kept->typer = typer;
                 return std::unique_ptr<platform::KeyTyper>(std::move(kept));
             }});
    }
    ~Desk() { set_desktop_services(real_desktop_services()); }

    void writable(bool yes) {
        inspector->set(
            std::optional(FocusedElement{FocusedElement::Type::Edit, true, !yes, true, !yes}));
    }
    // The batches typed in the last run, as UTF-32 lengths and texts.
    std::vector<std::u32string> batches() const {
        // Null when no run has asked for a typer or none was available; both read as no batches.
        return typer ? typer->batches() : std::vector<std::u32string>{};
    }
};

// Success becomes the empty string, so expecting "" means the typing succeeded.
std::string error_of(const base::Status& s) { return s ? "" : s.error().text(); }

TEST(Typing, WaitsForModifiersUpToOneAndAHalfSeconds) {
    Desk released;
    released.prepare_typer = [](platform::FakeTyper& t) { t.set_down(kShift, true); };
    released.on_sleep = [&] {
        // Polls of 30 ms from 1000 reach 1600 after 20 sleeps; the next check finds Shift up and
        // typing starts, well before the limit.
        if (released.now >= 1600) released.typer->set_down(kShift, false);
    };
    EXPECT_EQ(error_of(type_text_into_focus("ok", released.time)), "");
    EXPECT_EQ(released.batches(), (std::vector<std::u32string>{U"ok"}));

    for (std::uint16_t held : {kShift, kLWin}) {
        Desk desk;
        desk.prepare_typer = [held](platform::FakeTyper& t) { t.set_down(held, true); };
        EXPECT_EQ(error_of(type_text_into_focus("ok", desk.time)), "Ctrl/Alt/Shift basılı kaldı");
        EXPECT_TRUE(desk.batches().empty());
        // 50 sleeps of 30 ms make exactly 1500, where the loop stops; the check after it still
        // finds the key down and fails.
        EXPECT_EQ(desk.now - 1000, 1500) << "polled every 30 ms until 1.5 s had passed";
        EXPECT_EQ(desk.sleeps.front(), 30);
    }
}

TEST(Typing, RefusesWithoutAWritableFieldInFocus) {
    Desk desk;
    desk.writable(false);
    EXPECT_EQ(error_of(type_text_into_focus("merhaba", desk.time)), "odakta yazı kutusu yok");
    EXPECT_TRUE(desk.batches().empty());
    // The field is writable again but no window is in front, which gives the same error.
    desk.foreground->set(std::nullopt);
    desk.writable(true);
    EXPECT_EQ(error_of(type_text_into_focus("merhaba", desk.time)), "odakta yazı kutusu yok");
}

TEST(Typing, CleansTheTextAndSendsBatchesOf48) {
    // The literal is split after \x7F and \x85 because a hex escape takes in every hex digit that
    // follows, and e and f are such digits. The bytes C2 85 are U+0085, which is dropped like \x01
    // and \x7F.
    EXPECT_EQ(clean_typed_text("a\nb\tc\rd\x01\x7F"
                               "e\xC2\x85"
                               "f"),
              U"a b c def");
    EXPECT_EQ(clean_typed_text("ğş😀\xFF"), U"ğş😀\uFFFD");

    // Cleaning leaves nothing to type, which counts as success without a batch.
    Desk control;
    EXPECT_EQ(error_of(type_text_into_focus("\x01\x02", control.time)), "");
    EXPECT_TRUE(control.batches().empty());

    Desk desk;
    std::string text;
    for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('a' + i % 26));
    EXPECT_EQ(error_of(type_text_into_focus(text, desk.time)), "");
    auto batches = desk.batches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 48u);
    EXPECT_EQ(batches[1].size(), 48u);
    EXPECT_EQ(batches[2].size(), 4u);
    // The pause follows every batch, the last one of 4 characters included.
    EXPECT_EQ(desk.sleeps, (std::vector<int>{8, 8, 8}));

    Desk turkish;
    EXPECT_EQ(error_of(type_text_into_focus("ğş😀", turkish.time)), "");
    EXPECT_EQ(turkish.batches(), (std::vector<std::u32string>{U"ğş😀"}))
        << "one key per character, the emoji included";
}

TEST(Typing, StopsWhenTheFocusMovesOrTheSystemRefuses) {
    Desk moved;
    moved.prepare_typer = [&](platform::FakeTyper& t) {
        t.on_batch([&](std::size_t index) {
            if (index == 0) {
                // The window changes while the first batch of 48 is being typed. The check before
                // the remaining 12 characters compares id 8 with the 7 noted at the start and
                // stops.
                moved.foreground->set(platform::ForegroundWindow{8, {"xterm"}, false});
            }
        });
    };
    EXPECT_EQ(error_of(type_text_into_focus(std::string(60, 'x'), moved.time)),
              "yazarken odak değişti");
    EXPECT_EQ(moved.batches().size(), 1u) << "the batch already sent stays typed";

    Desk lost_field;
    lost_field.prepare_typer = [&](platform::FakeTyper& t) {
        // The window stays the same here, so only the repeated check of the field can stop the
        // second batch.
        t.on_batch([&](std::size_t) { lost_field.writable(false); });
    };
    EXPECT_EQ(error_of(type_text_into_focus(std::string(60, 'x'), lost_field.time)),
              "yazarken odak değişti");

    Desk refused;
    // The first batch sends 48 downs and 48 ups, 96 events; with 5 taken the run ends there and
    // the other 12 characters are not tried.
    refused.prepare_typer = [](platform::FakeTyper& t) { t.limit_events(5); };
    EXPECT_EQ(error_of(type_text_into_focus(std::string(60, 'x'), refused.time)),
              "X sunucusu yazmayı engelledi (5/96)");

    Desk no_xtest;
    // Without a typer the modifier wait is skipped, but the focus is still checked first. The
    // count is that of the first batch, 2 * 3 = 6 events with none taken, and the typer's own
    // error follows as the cause.
    no_xtest.typer_available = false;
    EXPECT_EQ(error_of(type_text_into_focus("abc", no_xtest.time)),
              "X sunucusu yazmayı engelledi (0/6): X sunucusunda XTest yok");
}

}  // namespace
}  // namespace tulmo::core

#include "tray/tray.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/main_loop.h"

#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

using testing::ScopedEnv;

struct Built {
    std::unique_ptr<Tray> tray;
    platform::FakeTray* fake = nullptr;
};

Built build(TrayActions actions = {}) {
    Built out;
    auto tray = build_tray(std::move(actions), [&](const platform::TrayIconSpec& spec) {
        auto fake = std::make_unique<platform::FakeTray>(spec);
        out.fake = fake.get();
        return base::Result<std::unique_ptr<platform::TrayIcon>>(std::move(fake));
    });
    EXPECT_TRUE(tray.has_value());
    if (tray) out.tray = std::move(*tray);
    return out;
}

std::vector<std::string> labels(const platform::FakeTray& fake) {
    std::vector<std::string> out;
    for (const auto& e : fake.entries()) out.push_back(e.separator ? "---" : e.label);
    return out;
}

TEST(Tray, MenuInBothLanguagesAndRelabel) {
    set_tray_language("tr");
    auto b = build();
    EXPECT_EQ(labels(*b.fake), (std::vector<std::string>{"Tulmo'yi aç", "---", "Tümünü durdur",
                                                         "Veri klasörünü aç", "---", "Çıkış"}));
    EXPECT_EQ(b.fake->tooltip(), "Tulmo");
    EXPECT_EQ(b.fake->icon_bytes(), 4096u);

    // "ui.lang" changed to "en": the TRAY_RELABEL changes the four texts only.
    set_tray_language("en");
    b.tray->relabel();
    EXPECT_EQ(labels(*b.fake), (std::vector<std::string>{"Open Tulmo", "---", "Stop all",
                                                         "Open data folder", "---", "Quit"}));
    EXPECT_EQ(b.fake->relabels(), 4);

    set_tray_language("en");
    EXPECT_EQ(labels(*build().fake)[0], "Open Tulmo");
}

TEST(Tray, LanguageFromTheSettingOrTheLocale) {
    for (const char* text : {"tr", "de", "", "EN"}) {
        set_tray_language(text);
        EXPECT_FALSE(tray_language_english()) << text;
    }
    set_tray_language("en");
    EXPECT_TRUE(tray_language_english());

    struct Case {
        std::optional<std::string> lc_all, lc_messages, lang;
        bool turkish;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "tr_TR.UTF-8", true},
        {std::nullopt, std::nullopt, "en_US.UTF-8", false},
        {std::nullopt, "tr_TR.UTF-8", "en_US.UTF-8", true},
        {"C.UTF-8", "tr_TR.UTF-8", "tr_TR.UTF-8", false},
        {"", "", "tr", true},  // empty counts as unset
        {std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        ScopedEnv all("LC_ALL", c.lc_all), messages("LC_MESSAGES", c.lc_messages),
            lang("LANG", c.lang);
        EXPECT_EQ(locale_is_turkish(), c.turkish) << c.lang.value_or("-");
        set_tray_language(std::nullopt);
        EXPECT_EQ(tray_language_english(), !c.turkish);
    }
}

TEST(Tray, MenuActionsAndQuitThroughTheMainLoop) {
    testing::ShellFolders dir;
    std::vector<std::string> done;
    std::filesystem::path opened;
    auto b = build({[&] { done.push_back("show"); }, [&] { done.push_back("stop"); },
                    [&] { done.push_back("ui quit"); },
                    [&](const std::filesystem::path& p) { opened = p; }});
    auto& icon = b.tray->icon();
    icon.activate(b.tray->item_id(TrayItem::Open));
    icon.activate(b.tray->item_id(TrayItem::StopAll));
    icon.activate(b.tray->item_id(TrayItem::OpenDataFolder));
    icon.activate(9999);  // an id that is none of the four
    EXPECT_EQ(done, (std::vector<std::string>{"show", "stop"}));
    EXPECT_EQ(opened, dir.data());

    // Quit tells the UI to quit, then ends the main loop.
    auto loop = platform::MainLoop::create(g_main_context_new());
    ASSERT_TRUE(loop.has_value());
    (*loop)->register_as_main();
    (*loop)->set_message_handler(
        [&](const platform::LoopMessage&) { icon.activate(b.tray->item_id(TrayItem::Quit)); });
    ASSERT_TRUE((*loop)->post_message({platform::kMessageApp + 1, 0}));
    (*loop)->run();  // returns once the quit arrives
    EXPECT_EQ(done.back(), "ui quit");
}

TEST(Tray, IconImage) {
    auto px = tray_icon_pixels();
    ASSERT_EQ(px.size(), 4096u);
    auto alpha = [&](int x, int y) { return px[static_cast<std::size_t>(y * 32 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0) << "transparent background";
    EXPECT_EQ(alpha(31, 31), 0);
    EXPECT_EQ(alpha(5, 25), 255) << "inside the first bar";
    EXPECT_EQ(alpha(5, 12), 0) << "above the first, shortest bar";
    EXPECT_EQ(alpha(19, 8), 255) << "the third bar is the tallest";
    // Cyan at the top left, blue at the bottom right.
    const std::uint8_t* first = &px[(25 * 32 + 5) * 4];
    const std::uint8_t* last = &px[(26 * 32 + 25) * 4];
    EXPECT_GT(first[1], last[1]);
}

}  // namespace
}  // namespace tulmo::core

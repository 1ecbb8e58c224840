#include "platform/tray/tray_icon.h"

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "base/folders.h"
#include "platform/input/testing/desktop_session.h"

namespace tulmo::platform {
namespace {

TrayIconSpec spec_with(std::vector<TrayItemId>& chosen, const std::vector<std::uint8_t>& pixels) {
    TrayIconSpec spec;
    spec.rgba = pixels;
    spec.width = 32;
    spec.height = 32;
    spec.tooltip = "Tulmo";
    spec.menu = {{false, "Bir"}, {true, ""}, {false, "İki"}, {false, "Üç"}};
    spec.on_item = [&chosen](TrayItemId id) { chosen.push_back(id); };
    return spec;
}

TEST(IndicatorTray, MenuItemsRelabelAndReportTheirIds) {
    std::string why;
    auto desktop = testing::DesktopSession::start({}, why);
    if (!desktop) GTEST_SKIP() << why;
    ASSERT_TRUE(desktop_session_available());
    std::vector<std::uint8_t> pixels(32 * 32 * 4, 0x80);
    std::vector<TrayItemId> chosen;
    auto tray = create_indicator_tray(spec_with(chosen, pixels));
    ASSERT_TRUE(tray.has_value()) << tray.error().text();
    auto ids = (*tray)->item_ids();
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ((*tray)->label(ids[1]), "İki");
    (*tray)->set_label(ids[1], "Two");
    EXPECT_EQ((*tray)->label(ids[1]), "Two");
    (*tray)->activate(ids[2]);
    (*tray)->activate(ids[0]);
    EXPECT_EQ(chosen, (std::vector<TrayItemId>{ids[2], ids[0]}));

    // The icon file sits in a private folder of the runtime folder.
    auto runtime = base::user_runtime_dir();
    ASSERT_TRUE(runtime.has_value());
    auto icon = *runtime / "tray" / "tulmo-tray.png";
    ASSERT_TRUE(std::filesystem::exists(icon));
    auto perms = std::filesystem::status(icon).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(IndicatorTray, NoDesktopNoIcon) {
    std::optional<std::string> display = base::env_var("DISPLAY");
    std::optional<std::string> wayland = base::env_var("WAYLAND_DISPLAY");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::vector<std::uint8_t> pixels(32 * 32 * 4);
    std::vector<TrayItemId> chosen;
    auto tray = create_indicator_tray(spec_with(chosen, pixels));
    if (display) ::setenv("DISPLAY", display->c_str(), 1);
    if (wayland) ::setenv("WAYLAND_DISPLAY", wayland->c_str(), 1);
    if (tray) GTEST_SKIP() << "GTK was started on a desktop earlier in this process";
    EXPECT_EQ(tray.error().text(), "masaüstü oturumu yok");
}

}  // namespace
}  // namespace tulmo::platform

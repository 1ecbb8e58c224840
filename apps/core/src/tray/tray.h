#pragma once

// The core's notification-area icon and its menu: open the UI, stop every
// sound, open the data folder, quit (the UI with it). The menu speaks
// Turkish or English after the UI's language setting "ui.lang" and changes
// language when it changes (the main loop's TRAY_RELABEL).
//
// On Linux the icon is an indicator (platform/tray/tray_icon.h): a click on
// it opens the menu, and there is no double click; the menu's first item,
// "Tulmo'yi aç", stands for it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/error.h"
#include "platform/tray/tray_icon.h"

namespace tulmo::core {

// The tray-language flag: English or Turkish (false until first set).
// `set_tray_language` with a text: English exactly for "en". Without one
// (no stored "ui.lang"): the locale decides, in place of the Windows UI
// language: Turkish when the first set of LC_ALL, LC_MESSAGES, LANG starts
// with "tr", else English.
void set_tray_language(std::optional<std::string_view> text);
bool tray_language_english();
bool locale_is_turkish();

enum class TrayItem : std::uint8_t { Open, StopAll, OpenDataFolder, Quit };
std::string_view tray_text(TrayItem item, bool english);

// The 32 x 32 straight-alpha RGBA image of the icon (4096 bytes): three
// rounded bars of rising height and a slanting stroke, cyan to blue.
std::span<const std::uint8_t> tray_icon_pixels();
inline constexpr int kTrayIconSize = 32;
inline constexpr const char* kTrayTooltip = "Tulmo";

// What the menu's items do; each may be empty (the item then does nothing).
struct TrayActions {
    std::function<void()> show_or_start_ui;
    // Locks the shared Controller and stops every voice; its result ignored.
    std::function<void()> stop_all;
    std::function<void()> signal_ui_quit;
    // Shows a folder in the file manager; failures are ignored and not
    // logged. Empty: xdg-open, detached.
    std::function<void(const std::filesystem::path&)> open_folder;
};

using TrayIconFactory =
    std::function<base::Result<std::unique_ptr<platform::TrayIcon>>(const platform::TrayIconSpec&)>;

class Tray {
  public:
    // Sets the four item texts to the current tray language.
    void relabel();
    // The menu handler: what the item with this id does.
    void on_menu_item(platform::TrayItemId id);
    platform::TrayIcon& icon() { return *m_icon; }
    platform::TrayItemId item_id(TrayItem item) const {
        return m_ids[static_cast<std::size_t>(item)];
    }

  private:
    friend base::Result<std::unique_ptr<Tray>> build_tray(TrayActions, TrayIconFactory);
    Tray() = default;
    TrayActions m_actions;
    std::unique_ptr<platform::TrayIcon> m_icon;
    std::array<platform::TrayItemId, 4> m_ids{};
};

// Builds the menu in the current tray language and shows the icon (the
// indicator when `factory` is empty). Fails when the icon cannot be created
// (no desktop session, among others). Call on the main thread.
base::Result<std::unique_ptr<Tray>> build_tray(TrayActions actions, TrayIconFactory factory = {});

}  // namespace tulmo::core

#pragma once

// A notification-area icon with a popup menu: the stand-in for the Windows
// tray facility. The core builds the menu (texts, order, what each item
// does); this layer shows it and reports which item was chosen.
//
// On a desktop the icon is a StatusNotifierItem through
// libayatana-appindicator3, its menu a GTK menu, served by GLib's default
// main context (the main loop). An indicator reports no clicks on the icon
// itself: the panel opens the menu on any click, so there is no double click
// to open the UI and the menu's first item stands for it.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace tulmo::platform {

using TrayItemId = std::uint32_t;

struct TrayMenuEntry {
    bool separator = false;
    std::string label;
};

struct TrayIconSpec {
    // Straight-alpha RGBA, rows top to bottom.
    std::span<const std::uint8_t> rgba;
    int width = 0;
    int height = 0;
    std::string tooltip;
    std::vector<TrayMenuEntry> menu;
    // Called on the main loop's thread with the id of the chosen item.
    std::function<void(TrayItemId)> on_item;
};

class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
    // The ids the facility gave the items that are not separators, in menu order.
    virtual std::vector<TrayItemId> item_ids() const = 0;
    virtual void set_label(TrayItemId id, const std::string& label) = 0;
    virtual std::string label(TrayItemId id) const = 0;
    // Chooses an item as the user would (tests; the handler runs at once).
    virtual void activate(TrayItemId id) = 0;
};

// Whether a desktop session can show an icon: DISPLAY or WAYLAND_DISPLAY is
// set and GTK starts on it. Call on the main thread; the answer is kept.
bool desktop_session_available();

// The indicator icon. Fails when no desktop session is available or the
// icon image cannot be written.
base::Result<std::unique_ptr<TrayIcon>> create_indicator_tray(const TrayIconSpec& spec);

// A tray that tests read and click.
class FakeTray final : public TrayIcon {
  public:
    explicit FakeTray(const TrayIconSpec& spec);
    std::vector<TrayItemId> item_ids() const override;
    void set_label(TrayItemId id, const std::string& label) override;
    std::string label(TrayItemId id) const override;
    void activate(TrayItemId id) override;

    // Every entry in menu order, separators included.
    const std::vector<TrayMenuEntry>& entries() const { return m_entries; }
    const std::string& tooltip() const { return m_tooltip; }
    std::size_t icon_bytes() const { return m_icon_bytes; }
    int relabels() const { return m_relabels; }

  private:
    std::vector<TrayMenuEntry> m_entries;
    std::vector<std::size_t> m_item_index;  // id - kFirstId -> entry
    std::function<void(TrayItemId)> m_on_item;
    std::string m_tooltip;
    std::size_t m_icon_bytes = 0;
    int m_relabels = 0;
};

}  // namespace tulmo::platform

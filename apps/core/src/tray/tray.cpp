/*
 * Builds the tray icon and its menu and carries out what the items do. The language is a
 * process-wide flag: building reads it for the first texts, and relabel reads it again after a
 * change. Clicks arrive as ids handed out by the icon, which are matched against the four stored
 * at build time.
 */
#include "tray/tray.h"

#include <atomic>
#include <cstdlib>

#include "base/folders.h"
#include "platform/main_loop.h"
#include "platform/process.h"

namespace tulmo::core {

namespace {

std::atomic<bool> g_english{false};

// Rows follow the order of TrayItem and columns are Turkish, then English; tray_text indexes by
// the enum's value, so both must change together.
constexpr std::string_view kTexts[4][2] = {
    {"Tulmo'yi aç", "Open Tulmo"},
    {"Tümünü durdur", "Stop all"},
    {"Veri klasörünü aç", "Open data folder"},
    {"Çıkış", "Quit"},
};

void open_in_file_manager(const std::filesystem::path& folder) {
    platform::SpawnOptions options;
    options.argv = {"xdg-open", folder.string()};
    options.stdin_mode = platform::StdioMode::null;
    (void)platform::spawn_detached(std::move(options));
}

}  // namespace

bool locale_is_turkish() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that is not empty decides alone: with LC_ALL empty, LC_MESSAGES
        // "en_US" and LANG "tr_TR" the answer is false.
        if (value && *value) return std::string_view(value).starts_with("tr");
    }
    return false;
}

void set_tray_language(std::optional<std::string_view> text) {
    // Any stored text other than "en" means Turkish, "EN" included.
    g_english.store(text ? *text == "en" : !locale_is_turkish());
}

bool tray_language_english() { return g_english.load(); }

std::string_view tray_text(TrayItem item, bool english) {
    return kTexts[static_cast<std::size_t>(item)][english ? 1 : 0];
}

void Tray::relabel() {
    const bool english = tray_language_english();
    for (auto item :
         {TrayItem::Open, TrayItem::StopAll, TrayItem::OpenDataFolder, TrayItem::Quit}) {
        m_icon->set_label(item_id(item), std::string(tray_text(item, english)));
    }
}

void Tray::on_menu_item(platform::TrayItemId id) {
    if (id == item_id(TrayItem::Open)) {
        if (m_actions.show_or_start_ui) m_actions.show_or_start_ui();
    } else if (id == item_id(TrayItem::StopAll)) {
        if (m_actions.stop_all) m_actions.stop_all();
    } else if (id == item_id(TrayItem::OpenDataFolder)) {
        const auto folder = base::resolve_data_dir();
        if (m_actions.open_folder) {
            m_actions.open_folder(folder);
        } else {
            open_in_file_manager(folder);
        }
    } else if (id == item_id(TrayItem::Quit)) {
        // The UI is told first, while the main loop still runs.
        if (m_actions.signal_ui_quit) m_actions.signal_ui_quit();
        // Nothing is posted while the main loop is not registered.
        (void)platform::post_quit_to_main_loop();
    }
}

base::Result<std::unique_ptr<Tray>> build_tray(TrayActions actions, TrayIconFactory factory) {
    const bool english = tray_language_english();
    // Plain new, since the private constructor is open to this friend but not to make_unique.
    std::unique_ptr<Tray> tray(new Tray());
    tray->m_actions = std::move(actions);
    Tray* self = tray.get();
    platform::TrayIconSpec spec;
    spec.rgba = tray_icon_pixels();
    spec.width = kTrayIconSize;
    spec.height = kTrayIconSize;
    spec.tooltip = kTrayTooltip;
    spec.menu = {
        {false, std::string(tray_text(TrayItem::Open, english))},
        {true, ""},
        {false, std::string(tray_text(TrayItem::StopAll, english))},
        {false, std::string(tray_text(TrayItem::OpenDataFolder, english))},
        {true, ""},
        {false, std::string(tray_text(TrayItem::Quit, english))},
    };
    // The raw pointer stays good after the return: moving the unique_ptr does not move the Tray,
    // and the Tray owns the icon that holds this handler.
    spec.on_item = [self](platform::TrayItemId id) { self->on_menu_item(id); };
    tray->m_icon =
        factory ? TULMO_TRY(factory(spec)) : TULMO_TRY(platform::create_indicator_tray(spec));
    auto ids = tray->m_icon->item_ids();
    // The menu has six entries, but the two separators get no id. The ids must come in menu order,
    // which is also the enum's, for item_id to find them.
    if (ids.size() != 4) return base::fail("tray menüsü oluşturulamadı");
    std::copy(ids.begin(), ids.end(), tray->m_ids.begin());
    return tray;
}

}  // namespace tulmo::core

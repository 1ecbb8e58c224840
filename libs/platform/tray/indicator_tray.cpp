#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/folders.h"
#include "platform/input/x11_connection.h"
#include "platform/tray/tray_icon.h"

namespace tulmo::platform {

using base::fail;

namespace {

// Ids as a facility hands them out: distinct, not positions.
constexpr TrayItemId kFirstId = 1001;
// Serves both as the stem of the PNG file and as the name the indicator looks up, so the two must
// stay the same.
constexpr const char* kIconName = "tulmo-tray";

// A variable set to an empty string counts as not set.
bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// The indicator takes its image from an icon file; it goes to a private
// folder of the runtime folder, written whole before it gets its name.
base::Result<std::filesystem::path> write_icon(const TrayIconSpec& spec) {
    // The pixbuf below trusts these sizes when it reads the pixels, so the buffer must match
    // exactly: 22 by 22 needs 22 * 22 * 4 = 1936 bytes.
    if (spec.width <= 0 || spec.height <= 0 ||
        spec.rgba.size() != static_cast<std::size_t>(spec.width) * spec.height * 4) {
        return fail("simge resmi oluşturulamadı: boyut tutmuyor");
    }
    auto runtime = TULMO_TRY(base::user_runtime_dir());
    auto dir = runtime / "tray";
    TULMO_CHECK(base::ensure_private_dir(dir));
    // The pixbuf does not copy the pixels; it borrows them from the spec, which has to stay alive
    // until the unref. Rows follow each other without padding, hence a stride of four bytes per
    // pixel.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(spec.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, spec.width,
                                 spec.height, spec.width * 4, nullptr, nullptr);
    if (!pixbuf) return fail("simge resmi oluşturulamadı");
    auto final_path = dir / (std::string(kIconName) + ".png");
    auto temp_path = dir / (std::string(kIconName) + ".png.tmp");
    GError* error = nullptr;
    gboolean saved = gdk_pixbuf_save(pixbuf, temp_path.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string text = error ? error->message : "?";
        if (error) g_error_free(error);
        ::unlink(temp_path.c_str());
        return fail(base::Error("simge resmi yazılamadı", text));
    }
    ::chmod(temp_path.c_str(), 0600);
    std::error_code ec;
    // Both names are in the same folder, so the rename replaces an older icon in one step and a
    // reader never meets half a file.
    std::filesystem::rename(temp_path, final_path, ec);
    if (ec) {
        ::unlink(temp_path.c_str());
        return fail(base::Error("simge resmi yazılamadı", ec.message()));
    }
    // The folder is returned, not the file: the indicator takes a search path and an icon name
    // without its extension.
    return dir;
}

class IndicatorTray final : public TrayIcon {
  public:
    explicit IndicatorTray(std::function<void(TrayItemId)> on_item)
        : m_on_item(std::move(on_item)) {}

    // Each pointer is tested because build() may have stopped halfway, with a menu and no
    // indicator. The indicator is hidden and released before the menu it shows. The items the
    // signal handlers point to are members, so they outlive this body.
    ~IndicatorTray() override {
        if (m_indicator) {
            app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(m_indicator);
        }
        if (m_menu) gtk_widget_destroy(m_menu);
    }

    // Meant to run once per object. On an early return the parts already made stay in the members,
    // and the destructor clears them.
    base::Status build(const TrayIconSpec& spec) {
        m_menu = gtk_menu_new();
        g_object_ref_sink(m_menu);
        TrayItemId next = kFirstId;
        for (const auto& entry : spec.menu) {
            GtkWidget* widget = entry.separator ? gtk_separator_menu_item_new()
                                                : gtk_menu_item_new_with_label(entry.label.c_str());
            if (!entry.separator) {
                // Separators get a widget but no id: for Open, separator, Quit the ids are 1001
                // and 1002.
                m_items.push_back({next++, widget, this});
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), widget);
        }
        // Connected once the list no longer moves: each handler holds its item.
        for (auto& item : m_items) {
            g_signal_connect(item.widget, "activate", G_CALLBACK(on_activate), &item);
        }
        gtk_widget_show_all(m_menu);

        auto dir = TULMO_TRY(write_icon(spec));
        m_indicator = app_indicator_new_with_path(
            "tulmo", kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dir.c_str());
        if (!m_indicator) return fail("bildirim alanı simgesi oluşturulamadı");
        app_indicator_set_title(m_indicator, spec.tooltip.c_str());
        app_indicator_set_menu(m_indicator, GTK_MENU(m_menu));
        // Made visible last, when the title and the menu are in place.
        app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
        return {};
    }

    std::vector<TrayItemId> item_ids() const override {
        std::vector<TrayItemId> out;
        for (const auto& item : m_items) out.push_back(item.id);
        return out;
    }

    void set_label(TrayItemId id, const std::string& label) override {
        // An unknown id is ignored.
        if (auto* item = find(id))
            gtk_menu_item_set_label(GTK_MENU_ITEM(item->widget), label.c_str());
    }

    std::string label(TrayItemId id) const override {
        // find() hands out a changeable item and so is not const; here the item is only read.
        const Item* item = const_cast<IndicatorTray*>(this)->find(id);
        if (!item) return {};
        const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item->widget));
        return text ? text : "";
    }

    void activate(TrayItemId id) override {
        // Goes through GTK's own activation, so it takes the same path as a click and ends in
        // on_activate.
        if (auto* item = find(id)) gtk_menu_item_activate(GTK_MENU_ITEM(item->widget));
    }

  private:
    struct Item {
        TrayItemId id;
        GtkWidget* widget;
        // A signal handler gets a single data pointer, so each item carries its tray along with
        // its id. The tray must therefore stay at one address.
        IndicatorTray* owner;
    };

    static void on_activate(GtkMenuItem*, gpointer data) {
        auto* item = static_cast<Item*>(data);
        if (item->owner->m_on_item) item->owner->m_on_item(item->id);
    }

    Item* find(TrayItemId id) {
        for (auto& item : m_items) {
            if (item.id == id) return &item;
        }
        return nullptr;
    }

    std::function<void(TrayItemId)> m_on_item;
    GtkWidget* m_menu = nullptr;
    AppIndicator* m_indicator = nullptr;
    std::vector<Item> m_items;
};

}  // namespace

bool desktop_session_available() {
    // The first answer holds for the life of the process; a display that appears later is not
    // noticed.
    static std::optional<bool> answer;
    if (answer) return *answer;
    if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) {
        answer = false;
        return false;
    }
    // GTK's accessibility bridge would share libatspi's process-wide state
    // with the focus watch's queries on another thread; the core's own menu
    // is shown by the panel, which is accessible itself. The variable is
    // read during this one call and put back at once, so programs the core
    // starts later are not affected.
    std::optional<std::string> saved = base::env_var("NO_AT_BRIDGE");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    {
        std::lock_guard opening(x11::display_open_mutex());
        // Unlike gtk_init, this form returns false when no display can be opened instead of ending
        // the program.
        answer = gtk_init_check(nullptr, nullptr) != FALSE;
    }
    if (saved) {
        ::setenv("NO_AT_BRIDGE", saved->c_str(), 1);
    } else {
        ::unsetenv("NO_AT_BRIDGE");
    }
    return *answer;
}

base::Result<std::unique_ptr<TrayIcon>> create_indicator_tray(const TrayIconSpec& spec) {
    // Has to come first, as no widget may be made before GTK is initialised.
    if (!desktop_session_available()) return fail("masaüstü oturumu yok");
    auto tray = std::make_unique<IndicatorTray>(spec.on_item);
    // On failure the half-built tray is destroyed as the pointer goes out of scope.
    TULMO_CHECK(tray->build(spec));
    return std::unique_ptr<TrayIcon>(std::move(tray));
}

FakeTray::FakeTray(const TrayIconSpec& spec)
    : m_entries(spec.menu),
      m_on_item(spec.on_item),
      m_tooltip(spec.tooltip),
      m_icon_bytes(spec.rgba.size()) {
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // Maps an item's rank to its place in the full menu: Open, separator, Quit gives 0 and 2,
        // so id 1002 has rank 1 and leads to entry 2.
        if (!m_entries[i].separator) m_item_index.push_back(i);
    }
}

std::vector<TrayItemId> FakeTray::item_ids() const {
    std::vector<TrayItemId> out;
    for (std::size_t i = 0; i < m_item_index.size(); ++i) {
        out.push_back(kFirstId + static_cast<TrayItemId>(i));
    }
    return out;
}

void FakeTray::set_label(TrayItemId id, const std::string& label) {
    // The lower bound is tested first, so the difference is never below zero. With two items 1003
    // is refused, since 1003 - 1001 = 2 is not below 2.
    if (id < kFirstId || id - kFirstId >= m_item_index.size()) return;
    m_entries[m_item_index[id - kFirstId]].label = label;
    // Counts the relabels that met a known id, even when the text stays the same.
    ++m_relabels;
}

std::string FakeTray::label(TrayItemId id) const {
    if (id < kFirstId || id - kFirstId >= m_item_index.size()) return {};
    return m_entries[m_item_index[id - kFirstId]].label;
}

void FakeTray::activate(TrayItemId id) {
    // The id is passed on as given, without a lookup in the menu.
    if (m_on_item) m_on_item(id);
}

}  // namespace tulmo::platform

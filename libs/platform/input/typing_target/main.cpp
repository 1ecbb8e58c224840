// A window with one text field, for the desktop tests. Prints
//   "focus <window id>"  once the window is active and the field has the focus,
//   "mapped <window id>" once the window is on the screen,
//   "text <text>"        after every change of the field's text,
//   "key <keysym>"       for every key press the window receives.
// Options (any order):
//   --readonly       the field cannot be edited;
//   --fullscreen     the window asks for the full-screen state;
//   --cover          undecorated and as large as the screen, without the
//                    full-screen state (a borderless game);
//   --dock-bottom N  a dock along the bottom edge, N pixels high, reserving
//                    that strip with a bottom strut.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

bool g_announced = false;
int g_dock_height = 0;

void announce(GtkWidget* window) {
    if (g_announced || !gtk_window_is_active(GTK_WINDOW(window))) return;
    g_announced = true;
    std::printf("focus %lu\n", GDK_WINDOW_XID(gtk_widget_get_window(window)));
    std::fflush(stdout);
}

void on_active(GObject* window, GParamSpec*, gpointer) { announce(GTK_WIDGET(window)); }

void on_changed(GtkEditable* editable, gpointer) {
    std::printf("text %s\n", gtk_entry_get_text(GTK_ENTRY(editable)));
    std::fflush(stdout);
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
    const char* name = gdk_keyval_name(event->keyval);
    std::printf("key %s\n", name ? name : "?");
    std::fflush(stdout);
    return FALSE;  // the field still gets it
}

gboolean on_mapped(GtkWidget* window, GdkEvent*, gpointer) {
    std::printf("mapped %lu\n", GDK_WINDOW_XID(gtk_widget_get_window(window)));
    std::fflush(stdout);
    return FALSE;
}

GdkRectangle screen_rect() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle r{0, 0, 1280, 800};
    if (monitor) gdk_monitor_get_geometry(monitor, &r);
    return r;
}

// The strut is a property of the realised window, read by the window
// manager when the dock maps.
void on_realize(GtkWidget* window, gpointer) {
    if (g_dock_height <= 0) return;
    const GdkRectangle r = screen_rect();
    GdkWindow* w = gtk_widget_get_window(window);
    // left, right, top, bottom, then the start and end of each edge's strip.
    const gulong partial[12] = {0, 0, 0,           gulong(g_dock_height),    0, 0, 0, 0,
                                0, 0, gulong(r.x), gulong(r.x + r.width - 1)};
    gdk_property_change(w, gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"),
                        gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(partial), 12);
    gdk_property_change(w, gdk_atom_intern_static_string("_NET_WM_STRUT"),
                        gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(partial), 4);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    bool readonly = false, fullscreen = false, cover = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--readonly") == 0) {
            readonly = true;
        } else if (std::strcmp(argv[i], "--fullscreen") == 0) {
            fullscreen = true;
        } else if (std::strcmp(argv[i], "--cover") == 0) {
            cover = true;
        } else if (std::strcmp(argv[i], "--dock-bottom") == 0 && i + 1 < argc) {
            g_dock_height = std::atoi(argv[++i]);
            if (g_dock_height <= 0) {
                std::fprintf(stderr, "--dock-bottom: a height above 0\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "unknown option: %s\n", argv[i]);
            return 2;
        }
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "tulmo typing target");
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 80);
    const GdkRectangle screen = screen_rect();
    if (cover) {
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(window), screen.width, screen.height);
        gtk_window_move(GTK_WINDOW(window), screen.x, screen.y);
    }
    if (g_dock_height > 0) {
        gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DOCK);
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(window), screen.width, g_dock_height);
        gtk_widget_set_size_request(window, screen.width, g_dock_height);
        gtk_window_move(GTK_WINDOW(window), screen.x, screen.y + screen.height - g_dock_height);
    }
    if (fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
    GtkWidget* entry = gtk_entry_new();
    gtk_editable_set_editable(GTK_EDITABLE(entry), !readonly);
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(entry, "changed", G_CALLBACK(on_changed), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
    g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    gtk_window_present(GTK_WINDOW(window));
    announce(window);
    gtk_main();
    return 0;
}

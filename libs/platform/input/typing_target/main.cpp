// A window with one text field, for the desktop tests. Prints
//   "focus <window id>"  once the window is active and the field has the focus,
//   "text <text>"        after every change of the field's text.
// With --readonly the field cannot be edited.

#include <cstdio>
#include <cstring>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

bool g_announced = false;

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

}  // namespace

int main(int argc, char** argv) {
    bool readonly = argc > 1 && std::strcmp(argv[1], "--readonly") == 0;
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "tulmo typing target");
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 80);
    GtkWidget* entry = gtk_entry_new();
    gtk_editable_set_editable(GTK_EDITABLE(entry), !readonly);
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(entry, "changed", G_CALLBACK(on_changed), nullptr);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    gtk_window_present(GTK_WINDOW(window));
    announce(window);
    gtk_main();
    return 0;
}

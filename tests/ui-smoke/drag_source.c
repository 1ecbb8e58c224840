/* A window that offers the files named on its command line as a drag of
 * "text/uri-list", as a file manager does; the smoke test drags from it onto
 * tulmo-ui's window with xdotool. */
#include <gtk/gtk.h>

static char** g_uris;

static void on_get(GtkWidget* w, GdkDragContext* c, GtkSelectionData* data, guint info, guint time,
                   gpointer user) {
    (void)w, (void)c, (void)info, (void)time, (void)user;
    gtk_selection_data_set_uris(data, g_uris);
}

static void on_end(GtkWidget* w, GdkDragContext* c, gpointer user) {
    (void)w, (void)c, (void)user;
    gtk_main_quit();
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    g_uris = g_new0(char*, argc);
    for (int i = 1; i < argc; ++i) g_uris[i - 1] = g_filename_to_uri(argv[i], NULL, NULL);
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 200, 120);
    gtk_window_move(GTK_WINDOW(win), 0, 800);
    GtkWidget* label = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(win), label);
    GtkTargetList* list = gtk_target_list_new(NULL, 0);
    gtk_target_list_add_uri_targets(list, 0);
    gtk_drag_source_set(label, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
    gtk_drag_source_set_target_list(label, list);
    g_signal_connect(label, "drag-data-get", G_CALLBACK(on_get), NULL);
    g_signal_connect(label, "drag-end", G_CALLBACK(on_end), NULL);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}

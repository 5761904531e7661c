#include "drag_drop.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "osmirapdf/desktop/open/pending_opens.hpp"
#include "osmirapdf/os/glib_ptr.hpp"
#include "window.hpp"

namespace osmirapdf::desktop {
namespace {

using window_event::DragKind;
using window_event::FileDrag;

constexpr const char* kUriList = "text/uri-list";

std::vector<std::filesystem::path> dropped_paths(GtkSelectionData* selection) {
  std::vector<std::filesystem::path> paths;
  const os::GStrvPtr uris(gtk_selection_data_get_uris(selection));
  if (uris == nullptr) return paths;
  for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
    if (auto path = local_file_path(*uri)) paths.push_back(std::move(*path));
  }
  return paths;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (!window->drag.inside) {
    window->drag.inside = true;
    window->drag.enter_data_asked = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  }
  window->report(FileDrag{DragKind::over, {}, double(x), double(y)});
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean report_drag_leave(gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (!std::exchange(window->drag.drop_started, false) && !window->destroyed) {
    window->report(FileDrag{DragKind::leave, {}, 0, 0});
  }
  return G_SOURCE_REMOVE;
}

// GTK sends a leave before every drop: whether one follows is known only once this
// round of events is handled.
void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->drag.inside = false;
  g_idle_add(report_drag_leave, window);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  static_cast<ShellWindow*>(data)->drag.drop_started = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  return TRUE;
}

// The data of a drag arrives in the order asked for: the enter's first, if asked.
void on_drag_data(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint,
                  guint time, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (std::exchange(window->drag.enter_data_asked, false)) {
    if (window->drag.inside) window->report(FileDrag{DragKind::enter, dropped_paths(selection), double(x), double(y)});
    return;
  }
  window->report(FileDrag{DragKind::drop, dropped_paths(selection), double(x), double(y)});
  gtk_drag_finish(context, TRUE, FALSE, time);
}

}  // namespace

void accept_file_drops(ShellWindow& window) {
  // The shell asks for the drags' data itself: GTK's own drop handling would end the
  // drag as soon as the enter's data arrived.
  static GtkTargetEntry uri_list{const_cast<gchar*>(kUriList), 0, 0};
  GtkWidget* view = GTK_WIDGET(window.view);
  gtk_drag_dest_set(view, GtkDestDefaults(0), &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &window);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &window);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &window);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), &window);
}

}  // namespace osmirapdf::desktop

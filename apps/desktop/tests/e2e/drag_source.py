"""A window that offers files for dragging as a file manager does (text/uri-list),
for the opening tests: drag_source.py PATH...; it prints "ready" once it is shown at
the screen's top-left corner, 200 by 200 pixels, and runs until it is killed. Run
by Debian's own Python, where python3-gi is."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

uris = [GLib.filename_to_uri(path, None) for path in sys.argv[1:]]

window = Gtk.Window(title="osmira-drag-source")
window.set_default_size(200, 200)
window.move(0, 0)
area = Gtk.EventBox()
area.add(Gtk.Label(label="files"))
area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                     Gdk.DragAction.COPY)
area.connect("drag-data-get", lambda widget, context, selection, info, time: selection.set_uris(uris))
window.add(area)
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *_: print("ready", flush=True))
window.show_all()
Gtk.main()

#!/usr/bin/python3
# A small GTK 3 window other programs can drop files on, as a music program's track
# list takes them (text/uri-list). Run with Debian's /usr/bin/python3 (python3-gi).
#
#   drop-target.py X Y WIDTH HEIGHT
#
# Writes "ready" once its window is on the screen, "dropped URI..." for each drop,
# "clicked" when pressed with no drag going on. Reads "owner" and answers "owner: yes"
# or "owner: no": whether any program holds the drag selection (a drag is running).
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    print(line, flush=True)


def main():
    x, y, width, height = (int(v) for v in sys.argv[1:5])
    window = Gtk.Window(title="Drop target")
    window.move(x, y)
    window.set_default_size(width, height)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="Drop a file here"))
    window.add(box)

    box.drag_dest_set(Gtk.DestDefaults.ALL, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
    box.connect("drag-data-received",
                lambda _w, _c, _x, _y, data, _i, _t: say("dropped " + " ".join(data.get_uris())))
    box.connect("button-press-event", lambda *_: say("clicked"))
    window.connect("map-event", lambda *_: say("ready"))
    window.connect("destroy", Gtk.main_quit)

    drag_selection = Gtk.Clipboard.get(Gdk.Atom.intern("XdndSelection", False))

    def read_line(source, _condition):
        line = source.readline()
        if not line:
            Gtk.main_quit()
            return False
        if line.strip() == "owner":
            has_owner, _targets = drag_selection.wait_for_targets()
            say("owner: " + ("yes" if has_owner else "no"))
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, read_line)
    window.show_all()
    Gtk.main()


main()

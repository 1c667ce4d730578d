#!/usr/bin/python3
"""A stand-in screen reader: listens to every event pc sends, as Orca does, and on each one reads
the object it is about (name, role, states, parent, children) at once, while the object may be on
its way out. Runs until killed; counts what it read on stdout every few seconds."""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = ["focus:", "object:state-changed", "object:children-changed",
          "object:property-change", "object:text-changed", "object:selection-changed",
          "object:active-descendant-changed", "object:visible-data-changed", "window:"]

read = {"events": 0, "objects": 0}


def look(acc, depth):
    if acc is None:
        return
    try:
        acc.get_name()
        acc.get_role_name()
        acc.get_state_set()
        read["objects"] += 1
        parent = acc.get_parent()
        if parent is not None:
            parent.get_name()
            parent.get_child_count()
        if depth > 0:
            count = min(acc.get_child_count(), 12)
            for i in range(count):
                look(acc.get_child_at_index(i), depth - 1)
    except GLib.Error:
        pass  # the object went away between the event and the question: what Orca meets too


def on_event(event):
    read["events"] += 1
    look(event.source, 1)
    try:
        if event.any_data is not None and isinstance(event.any_data, Atspi.Accessible):
            look(event.any_data, 0)
    except Exception:
        pass


def report():
    print("reader: %(events)d events, %(objects)d objects read" % read, flush=True)
    return True


def main():
    Atspi.set_timeout(5000, 10000)
    listener = Atspi.EventListener.new(on_event)
    for kind in EVENTS:
        listener.register(kind)
    GLib.timeout_add_seconds(5, report)
    Atspi.event_main()


if __name__ == "__main__":
    sys.exit(main())

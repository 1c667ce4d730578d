"""Reading and pressing pc's controls through the accessibility tree, by their visible names.

Import only after the desk's session bus is in the environment: the AT-SPI library connects to
the bus it finds there on first use."""

import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Lists hold up to ten thousand rows: a search looks at the first screenful of each.
ROWS_LOOKED_AT = 40

PRESS_NAMES = ("press", "Press", "click", "activate", "Toggle", "toggle", "SetFocus")


class TreeError(Exception):
    pass


def _role(acc):
    try:
        return acc.get_role_name()
    except Exception:
        return "?"


def _name(acc):
    try:
        return acc.get_name() or ""
    except Exception:
        return ""


def _states(acc):
    try:
        return acc.get_state_set()
    except Exception:
        return None


def showing(acc):
    s = _states(acc)
    return s is not None and s.contains(Atspi.StateType.SHOWING)


def _children(acc):
    try:
        count = acc.get_child_count()
    except Exception:
        return []
    if _role(acc) in ("list", "table", "tree table", "tree") and count > ROWS_LOOKED_AT:
        count = ROWS_LOOKED_AT
    out = []
    for i in range(count):
        try:
            child = acc.get_child_at_index(i)
        except Exception:
            child = None
        if child is not None:
            out.append(child)
    return out


class Tree:
    def __init__(self, app_name="pc", timeout=30):
        Atspi.set_timeout(8000, 15000)
        self.app = None
        deadline = time.time() + timeout
        while time.time() < deadline:
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is not None and _name(app) == app_name:
                    self.app = app
                    break
            if self.app:
                break
            time.sleep(0.2)
        if not self.app:
            raise TreeError("no application named %s on the accessibility bus" % app_name)
        # Ask the application every time: a cached answer may describe a screen already gone.
        self.app.set_cache_mask(Atspi.Cache.NONE)

    def walk(self, root=None, only_showing=True):
        """Every object under root (depth first), skipping what is not on screen."""
        stack = [root or self.app]
        while stack:
            acc = stack.pop()
            yield acc
            kids = _children(acc)
            if only_showing:
                kids = [k for k in kids if showing(k)]
            stack.extend(reversed(kids))

    def find_all(self, role=None, name=None, root=None, contains=False):
        found = []
        for acc in self.walk(root):
            if role and _role(acc) != role:
                continue
            n = _name(acc)
            if name is not None and not (name in n if contains else n == name):
                continue
            found.append(acc)
        return found

    def find(self, role=None, name=None, root=None, timeout=10, contains=False):
        deadline = time.time() + timeout
        while True:
            found = self.find_all(role, name, root, contains)
            if found:
                return found[0]
            if time.time() > deadline:
                raise TreeError("no %s named %r on screen" % (role or "control", name))
            time.sleep(0.15)

    def gone(self, role, name, timeout=10):
        deadline = time.time() + timeout
        while self.find_all(role, name):
            if time.time() > deadline:
                raise TreeError("the %s %r is still on screen" % (role, name))
            time.sleep(0.15)

    def press(self, role, name, root=None, timeout=10):
        acc = self.find(role, name, root, timeout)
        press(acc)
        return acc

    def focus(self, role, name, root=None, timeout=10):
        acc = self.find(role, name, root, timeout)
        comp = acc.get_component_iface()
        if comp is None or not comp.grab_focus():
            raise TreeError("the %s %r did not take the focus" % (role, name))
        return acc

    def focused(self):
        """The control with the keyboard focus: the deepest object reporting it (a screen whose
        focus goes to one of its fields reports the focus too)."""
        found = None
        for acc in self.walk():
            s = _states(acc)
            if s is not None and s.contains(Atspi.StateType.FOCUSED):
                found = acc
        return found

    def unnamed(self, root=None):
        """Controls an agent can reach that a screen reader cannot name."""
        reachable = {"push button", "toggle button", "check box", "radio button", "combo box",
                     "text", "password text", "entry", "spin button", "slider", "page tab",
                     "menu item", "list item", "link", "table cell", "list", "table",
                     "scroll bar", "dial", "tree item", "label", "image"}
        out = []
        for acc in self.walk(root):
            role = _role(acc)
            if role not in reachable:
                continue
            if _name(acc).strip():
                continue
            # A label with nothing to say is layout, not content.
            if role in ("label", "image"):
                try:
                    text = acc.get_text_iface()
                    if text is None or not text.get_text(0, -1).strip():
                        continue
                except Exception:
                    continue
            if role == "scroll bar":
                continue
            out.append(describe(acc))
        return out


def press(acc):
    action = acc.get_action_iface()
    if action is None:
        raise TreeError("%s has no actions" % describe(acc))
    names = [action.get_action_name(i) for i in range(action.get_n_actions())]
    for wanted in PRESS_NAMES:
        if wanted in names:
            if not action.do_action(names.index(wanted)):
                raise TreeError("%s refused %s" % (describe(acc), wanted))
            return
    raise TreeError("%s has no press action (only %s)" % (describe(acc), names))


def actions(acc):
    action = acc.get_action_iface()
    if action is None:
        return []
    return [action.get_action_name(i) for i in range(action.get_n_actions())]


def has_focus(acc):
    s = _states(acc)
    return s is not None and s.contains(Atspi.StateType.FOCUSED)


def text_of(acc):
    text = acc.get_text_iface()
    return text.get_text(0, -1) if text is not None else ""


def set_text(acc, value):
    editable = acc.get_editable_text_iface()
    if editable is None:
        raise TreeError("%s takes no text" % describe(acc))
    editable.set_text_contents(value)


def is_selected(acc):
    s = _states(acc)
    return s is not None and (s.contains(Atspi.StateType.SELECTED)
                              or s.contains(Atspi.StateType.CHECKED))


def children(acc):
    return _children(acc)


def name_of(acc):
    return _name(acc)


def role_of(acc):
    return _role(acc)


def describe(acc):
    path = []
    node = acc
    for _ in range(6):
        if node is None:
            break
        path.append("%s %r" % (_role(node), _name(node)[:40]))
        try:
            node = node.get_parent()
        except Exception:
            break
        if node is not None and _role(node) == "application":
            break
    return " < ".join(path)

#!/usr/bin/python3
"""An agent's day in pc, driven only as a screen-reader user drives it: controls found by the
names the accessibility tree gives them and pressed through it, or reached and pressed with the
keyboard. Fails on any control it cannot find by its visible name, on any control on any page
without a name, and when pc ends. Saves a picture per step under <build>/screenshots.

    agent_day.py BUILD_DIR
"""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import Desk  # noqa: E402

PAGES = ["Dashboard", "My Devices & Links", "📞 Phone Calls & Console", "Messages (SMS)",
         "Contacts & Leads", "Call History", "Notifications", "Power Dialer Queue",
         "Call Scheduler", "Direct Dialpad"]
NAV = "page tab"
EMAIL = "otp.agent@tavro.test"


class Day:
    def __init__(self, desk, tree, t):
        self.desk, self.tree, self.t = desk, tree, t
        self.step_no = 0

    def step(self, name):
        self.step_no += 1
        print("step %d: %s" % (self.step_no, name), flush=True)

    def shot(self, name):
        self.desk.shot("e2e_day_%02d_%s" % (self.step_no, name))

    def check_alive(self):
        if not self.desk.pc_running():
            raise RuntimeError("pc ended")

    def wait(self, what, condition, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            value = condition()
            if value:
                return value
            self.check_alive()
            time.sleep(0.15)
        raise RuntimeError("timed out waiting for " + what)

    def label_containing(self, text, timeout=15):
        return self.wait("a text containing %r" % text,
                         lambda: next(iter(self.tree.find_all(None, text, contains=True)), None),
                         timeout)

    def focused_name(self):
        acc = self.tree.focused()
        return self.t.name_of(acc) if acc is not None else None

    def press_by_keyboard(self, role, name, root=None):
        """Gives the control the focus and presses it with Enter, as a keyboard user would."""
        acc = self.tree.focus(role, name, root=root)
        self.wait("the focus on %r" % name, lambda: self.t.has_focus(acc), 5)
        self.desk.keys("Return")

    def go(self, page):
        self.close_reminders()
        self.tree.press(NAV, page)
        self.wait("%r to be the selected page" % page,
                  lambda: any(self.t.is_selected(a) for a in self.tree.find_all(NAV, page)), 5)
        time.sleep(0.3)

    def close_reminders(self, wait=0.0):
        """The due-callback reminder opens by itself over the workspace: "Later" puts it away."""
        deadline = time.time() + wait
        while True:
            found = [b for b in self.tree.find_all("push button", "Later")]
            for button in found:
                self.t.press(button)
                time.sleep(0.3)
            if time.time() >= deadline:
                return
            time.sleep(0.2)

    def unnamed_everywhere(self):
        """Every page's controls without a name, or with a name that shows a mnemonic mark."""
        problems = []
        looked_at = 0
        for page in PAGES:
            self.go(page)
            looked_at += sum(1 for _ in self.tree.walk())
            for what in self.tree.unnamed():
                problems.append("%s: unnamed %s" % (page, what))
            for acc in self.tree.walk():
                name = self.t.name_of(acc)
                if "&&" in name:
                    problems.append("%s: %r reads its mnemonic mark" % (page, name))
                # An icon-font glyph (a private-use character) means nothing read aloud.
                if any(0xE000 <= ord(c) <= 0xF8FF for c in name):
                    problems.append("%s: %s reads an icon glyph" % (page, self.t.describe(acc)))
            self.desk.shot("e2e_walk_%02d" % PAGES.index(page))
        print("  %d objects on the ten pages" % looked_at, flush=True)
        if looked_at < 500:
            problems.append("only %d objects on the ten pages: the walk saw too little" % looked_at)
        return problems


def run(desk):
    import tree as t  # noqa: E402  (the bus must be known first)
    tree = t.Tree()
    day = Day(desk, tree, t)

    day.step("sign in with the e-mail code, by keyboard")
    tree.find("text", "Employee Email", timeout=30)
    desk.focus_window()
    day.wait("the focus in the e-mail field", lambda: day.focused_name() == "Employee Email", 10)
    day.shot("sign_in")
    asked = time.time() - 1
    desk.type(EMAIL)
    desk.keys("Tab")
    desk.type(desk.password)
    desk.keys("Return")
    code = desk.outbox_code(EMAIL, after=asked)
    tree.find("text", "6-Digit Email Login OTP", timeout=15)
    day.wait("the focus in the code field",
             lambda: day.focused_name() == "6-Digit Email Login OTP", 10)
    desk.type(code)
    day.shot("code")
    desk.keys("Return")
    tree.find("push button", "Sign Out", timeout=20)
    day.close_reminders(wait=3)
    day.shot("workspace")

    day.step("every page names every control")
    problems = day.unnamed_everywhere()
    if problems:
        raise RuntimeError("controls a screen reader cannot name:\n  " + "\n  ".join(problems))

    day.step("open the leads")
    day.go("Contacts & Leads")
    contacts = tree.find("list", "Contacts")
    rows = [r for r in t.children(contacts) if t.role_of(r) == "list item"]
    if not rows:
        raise RuntimeError("the contact list has no rows")
    lead_row = rows[0]
    lead_name = t.name_of(lead_row)
    actions = [t.name_of(a) for a in t.children(lead_row)]
    for wanted in ("Profile", "Queue", "SMS", "Call"):
        if wanted not in actions:
            raise RuntimeError("the row %r offers %s, not %r" % (lead_name, actions, wanted))
    day.shot("leads")

    day.step("call a lead from its row")
    call = next(a for a in t.children(lead_row) if t.name_of(a) == "Call")
    t.press(call)
    dialog = tree.find("dialog", "Active Call", timeout=15)
    day.dialog = dialog
    tree.find(None, "CALLING NOW", root=dialog, contains=True)
    day.shot("calling")

    day.step("watch the relay statuses")
    # The line that says how the call goes, read again and again as a reader re-reads it.
    keys = ("Sending direct dial command", "Phone received command", "Call active on phone SIM")
    status = day.wait("the call's status line", lambda: next(
        (a for a in tree.walk(dialog) if any(k in t.name_of(a) for k in keys)), None), 10)
    seen = []
    deadline = time.time() + 40
    while time.time() < deadline and not any("Call active on phone SIM" in s for s in seen):
        text = t.name_of(status)
        if text and (not seen or seen[-1] != text):
            seen.append(text)
            if "Phone received command" in text:
                day.shot("relay_dialing")
        time.sleep(0.1)
    print("  statuses: %s" % " -> ".join(seen), flush=True)
    # The first line may have passed while the dialog was being found; the phone's two must show.
    for wanted in keys[1:]:
        if not any(wanted in s for s in seen):
            raise RuntimeError("the status never read %r (read: %s)" % (wanted, seen))
    day.shot("relay_active")

    day.step("DTMF from the keyboard")
    day.press_by_keyboard("push button", "In-Call Keypad", root=dialog)
    tree.find("push button", "Hide Keypad", root=dialog, timeout=5)
    desk.keys("1", "2", "numbersign", "1", "1")
    tree.find(None, "DTMF Sent: 12#11", root=dialog, timeout=5)
    desk.keys("m")
    tree.find(None, "Muted", root=dialog, timeout=5)
    desk.keys("m")
    tree.find(None, "Mic Live", root=dialog, timeout=5)
    day.shot("dtmf")

    day.step("end the call")
    day.press_by_keyboard("push button", "End Call", root=dialog)
    tree.find(None, "CALL ENDED", root=dialog, contains=True, timeout=15)
    day.shot("ended")

    day.step("an outcome with a follow-up, by keys")
    tree.focus("push button", "Hide Keypad", root=dialog)
    desk.keys("c")
    chip = tree.find("push button", "Callback", root=dialog)
    day.wait("the Callback chip chosen",
             lambda: "Selected" in (chip.get_description() or ""), 5)
    desk.keys("t")
    day.wait("the follow-up time set",
             lambda: tree.find_all("push button", "Clear scheduled time", root=dialog), 5)
    day.shot("outcome")
    desk.keys("ctrl+s")
    tree.gone("dialog", "Active Call", timeout=15)
    day.shot("saved")

    day.step("the call in the history")
    who = lead_name.split(" • ")[0]
    day.go("Call History")
    tree.press("push button", "Refresh History")
    history = tree.find("list", "Call history")
    row = day.wait("the call with %s in the history" % who, lambda: next(
        (r for r in t.children(history)[:8] if t.role_of(r) == "list item"
         and t.name_of(r).startswith(who)), None), 20)
    names = [t.name_of(a) for a in t.children(row)]
    for wanted in ("Call", "Edit"):
        if wanted not in names:
            raise RuntimeError("the history row offers %s, not %r" % (names, wanted))
    day.shot("history")

    day.step("the callback in the scheduler")
    day.go("Call Scheduler")
    tree.press("push button", "Refresh")
    day.wait("the callback with %s in the scheduler" % who,
             lambda: tree.find_all(None, who, contains=True), 20)
    day.shot("scheduler")

    day.step("start, pause and stop the dialer")
    day.go("Power Dialer Queue")
    tree.press("push button", "Start Auto Dialer")
    tree.find(None, "ACTIVE / DIALING", timeout=10)
    tree.press("push button", "Pause")
    tree.find(None, "PAUSED", timeout=10)
    day.shot("dialer_paused")
    tree.press("push button", "Stop")
    tree.find(None, "STANDBY", timeout=10)
    # On a slow machine the countdown can end before Pause: the call it placed is ended and
    # logged as not answered, by keys.
    dialled = tree.find_all("dialog", "Active Call")
    if dialled:
        day.press_by_keyboard("push button", "End Call Now", root=dialled[0])
        tree.find(None, "CALL ENDED", root=dialled[0], contains=True, timeout=15)
        tree.focus("push button", "In-Call Keypad", root=dialled[0])
        desk.keys("n", "ctrl+s")
        tree.gone("dialog", "Active Call", timeout=15)
    day.shot("dialer_stopped")

    day.step("write an SMS from a lead's row")
    day.go("Contacts & Leads")
    contacts = tree.find("list", "Contacts")
    lead_row = next(r for r in t.children(contacts) if t.role_of(r) == "list item")
    sms = next(a for a in t.children(lead_row) if t.name_of(a) == "SMS")
    t.press(sms)
    box = day.wait("the message field", lambda: next(
        (a for a in tree.find_all("text") if "SMS" in (t.name_of(a) or "")
         or "message" in (t.name_of(a) or "").lower()), None), 10)
    # Typed, as the agent types it.
    comp = box.get_component_iface()
    if comp is None or not comp.grab_focus():
        raise RuntimeError("the message field did not take the focus")
    day.wait("the focus in the message field", lambda: t.has_focus(box), 5)
    desk.type("Thanks for your time today, the quote follows.")
    day.wait("the message typed", lambda: "quote follows" in t.text_of(box), 10)
    day.shot("sms_typed")
    # The send itself is not checked here yet: the dialog is left with Cancel, text and all.
    tree.press("push button", "Cancel")
    tree.gone("push button", "Send SMS", timeout=10)
    day.shot("sms")

    day.step("run the self-test")
    day.go("📞 Phone Calls & Console")
    tree.press("push button", "Run Diagnostics")
    day.wait("the self-test results",
             lambda: tree.find_all(None, "passed", contains=True), 30)
    day.shot("self_test")

    day.step("sign out")
    tree.press("push button", "Sign Out")
    confirm = day.wait("the sign-out question",
                       lambda: (tree.find_all("push button", "Sign Out") + [None, None])[1], 10)
    t.press(confirm)
    tree.find("text", "Employee Email", timeout=20)
    day.shot("signed_out")
    day.check_alive()


def main():
    # A test run that times out is ended with SIGTERM: clean up what was started all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    build = sys.argv[1]
    desk = Desk(build, os.path.join(build, "screenshots"), relay_step_ms=3000)
    ok = False
    started = time.time()
    try:
        desk.start()
        os.environ.update({k: desk.env[k] for k in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
                                                   "XDG_RUNTIME_DIR")})
        run(desk)
        ok = True
        print("agent day passed in %.0f s" % (time.time() - started))
    finally:
        if not ok:
            desk.shot("e2e_day_failed")
            print("--- pc log\n" + desk.pc_log()[-4000:])
            print("--- server\n" + desk.server_output()[-2000:])
        desk.close()


if __name__ == "__main__":
    main()

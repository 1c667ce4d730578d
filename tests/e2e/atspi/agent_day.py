#!/usr/bin/python3
"""An agent's day in pc, driven only as a screen-reader user drives it: controls found by the
names the accessibility tree gives them and pressed through it, or reached and pressed with the
keyboard. Fails on any control it cannot find by its visible name, on any control on any page
without a name, and when pc ends. Saves a picture per step under <build>/screenshots.

    agent_day.py BUILD_DIR
"""

import os
import re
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

    def press_by_keyboard(self, role, name):
        """Gives the control the focus and presses it with Enter, as a keyboard user would."""
        self.tree.focus(role, name)
        self.wait("the focus on %r" % name, lambda: self.focused_name() == name, 5)
        self.desk.keys("Return")

    def go(self, page):
        self.tree.press(NAV, page)
        self.wait("%r to be the selected page" % page,
                  lambda: any(self.t.is_selected(a) for a in self.tree.find_all(NAV, page)), 5)
        time.sleep(0.3)

    def close_reminders(self):
        deadline = time.time() + 3
        while time.time() < deadline:
            found = self.tree.find_all("push button", "Dismiss")
            if found:
                self.t.press(found[0])
                time.sleep(0.3)
                deadline = time.time() + 1.5
            else:
                time.sleep(0.2)

    def unnamed_everywhere(self):
        """Every page's controls without a name, or with a name that shows a mnemonic mark."""
        problems = []
        for page in PAGES:
            self.go(page)
            for what in self.tree.unnamed():
                problems.append("%s: unnamed %s" % (page, what))
            for acc in self.tree.walk():
                name = self.t.name_of(acc)
                if "&&" in name:
                    problems.append("%s: %r reads its mnemonic mark" % (page, name))
            self.desk.shot("e2e_walk_%02d" % PAGES.index(page))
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
    day.close_reminders()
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
    tree.find("dialog", "Active Call", timeout=15)
    day.label_containing("CALLING NOW")
    day.shot("calling")

    day.step("watch the relay statuses")
    day.label_containing("Phone received command", timeout=20)
    day.shot("relay_dialing")
    day.label_containing("Call active on phone SIM", timeout=20)
    day.shot("relay_active")

    day.step("DTMF from the keyboard")
    day.press_by_keyboard("push button", "In-Call Keypad")
    tree.find("push button", "Hide Keypad", timeout=5)
    desk.keys("1", "2", "numbersign")
    day.label_containing("DTMF Sent: 12#", timeout=5)
    desk.keys("m")
    tree.find(None, "Muted", timeout=5)
    desk.keys("m")
    tree.find(None, "Mic Live", timeout=5)
    day.shot("dtmf")

    day.step("end the call")
    day.press_by_keyboard("push button", "End Call")
    day.label_containing("CALL ENDED", timeout=15)
    day.shot("ended")

    day.step("an outcome with a follow-up, by keys")
    tree.focus("push button", "Hide Keypad")
    desk.keys("c")
    chip = tree.find("push button", "Callback")
    day.wait("the Callback chip chosen",
             lambda: "Selected" in (chip.get_description() or ""), 5)
    desk.keys("t")
    day.wait("the follow-up time set",
             lambda: tree.find_all("push button", "Clear scheduled time"), 5)
    day.shot("outcome")
    desk.keys("ctrl+s")
    tree.gone("dialog", "Active Call", timeout=15)
    day.shot("saved")

    day.step("the call in the history")
    day.go("Call History")
    history = tree.find("list", "Call history")
    day.wait("the call in the history",
             lambda: any(lead_name.split(",")[0].split(" ")[0] in t.name_of(r)
                         for r in t.children(history)[:6]), 15)
    first = next(r for r in t.children(history) if t.role_of(r) == "list item")
    names = [t.name_of(a) for a in t.children(first)]
    for wanted in ("Call", "Edit"):
        if wanted not in names:
            raise RuntimeError("the history row offers %s, not %r" % (names, wanted))
    day.shot("history")

    day.step("the callback in the scheduler")
    day.go("Call Scheduler")
    day.wait("the callback in the scheduler",
             lambda: tree.find_all(None, lead_name.split(",")[0].split(" ")[0], contains=True), 15)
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
    day.shot("dialer_stopped")

    day.step("send an SMS from a lead's row")
    day.go("Contacts & Leads")
    contacts = tree.find("list", "Contacts")
    lead_row = next(r for r in t.children(contacts) if t.role_of(r) == "list item")
    sms = next(a for a in t.children(lead_row) if t.name_of(a) == "SMS")
    t.press(sms)
    box = day.wait("the message field", lambda: next(
        (a for a in tree.find_all("text") if "SMS" in (t.name_of(a) or "")
         or "message" in (t.name_of(a) or "").lower()), None), 10)
    t.set_text(box, "Thanks for your time today - as promised, the quote follows.")
    tree.press("push button", "Send SMS")
    day.label_containing("SMS", timeout=10)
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
    build = sys.argv[1]
    desk = Desk(build, os.path.join(build, "screenshots"), relay_step_ms=1500)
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

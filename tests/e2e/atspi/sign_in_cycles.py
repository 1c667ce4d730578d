#!/usr/bin/python3
"""Signs in and out of pc again and again with a screen-reader client attached, walking the whole
tree of every work page on the way, and fails when pc ends (a crash) or a step cannot be done.

    sign_in_cycles.py BUILD_DIR [CYCLES]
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


def main():
    # A test run that times out is ended with SIGTERM: clean up what was started all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    build = sys.argv[1]
    cycles = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    desk = Desk(build, os.path.join(build, "screenshots"))
    ok = False
    try:
        desk.start()
        desk.start_reader()
        os.environ.update({k: desk.env[k] for k in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
                                                   "XDG_RUNTIME_DIR")})
        import tree as t  # noqa: E402  (after the bus is known)
        tree = t.Tree()
        started = time.time()
        for cycle in range(cycles):
            walk_pages = cycle == 0 or cycle == cycles - 1 or cycle % 10 == 5
            sign_in(desk, tree, t, with_code=cycle % 2 == 1)
            if walk_pages:
                for page in PAGES:
                    tree.press("page tab", page)
                    time.sleep(0.2)
                    sum(1 for _ in tree.walk())
            else:
                sum(1 for _ in tree.walk())
            sign_out(tree, t)
            if not desk.pc_running():
                raise RuntimeError("pc ended in cycle %d" % (cycle + 1))
            print("cycle %d of %d done (%.0f s)" % (cycle + 1, cycles, time.time() - started),
                  flush=True)
        ok = True
    finally:
        if not ok:
            desk.shot("a11y_cycles_failed")
            print("--- pc log\n" + desk.pc_log()[-6000:])
        print((desk.reader_log().strip().splitlines() or ["reader: silent"])[-1])
        desk.close()


def sign_in(desk, tree, t, with_code):
    email = "otp.agent@tavro.test" if with_code else "agent@tavro.test"
    field = tree.find("text", "Employee Email", timeout=20)
    t.set_text(field, email)
    t.set_text(tree.find("password text", "Password"), desk.password)
    asked = time.time() - 1
    tree.press("push button", "Sign In to Desktop CRM")
    if with_code:
        code = desk.outbox_code(email, after=asked)
        t.set_text(tree.find("text", "6-Digit Email Login OTP", timeout=15), code)
        tree.press("push button", "Verify OTP & Sign In")
    tree.find("push button", "Sign Out", timeout=20)
    # The demo data has callbacks due: their reminder opens over the workspace.
    reminder_closed = False
    deadline = time.time() + 2
    while time.time() < deadline and not reminder_closed:
        for name in ("Later",):
            if tree.find_all("push button", name):
                tree.press("push button", name)
                reminder_closed = True
                break
        time.sleep(0.2)


def sign_out(tree, t):
    for button in tree.find_all("push button", "Later"):
        t.press(button)
    tree.press("push button", "Sign Out")
    confirm = None
    deadline = time.time() + 10
    while confirm is None and time.time() < deadline:
        buttons = tree.find_all("push button", "Sign Out")
        # The sidebar's button stays; the question adds its own.
        if len(buttons) > 1:
            confirm = buttons[-1]
        else:
            time.sleep(0.1)
    if confirm is None:
        raise RuntimeError("the sign-out question did not open")
    t.press(confirm)
    tree.find("text", "Employee Email", timeout=20)


if __name__ == "__main__":
    main()

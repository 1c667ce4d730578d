"""A private desk for driving pc as an agent with a screen reader would: an X server, a session bus
with the accessibility bus behind it, crm-server with the demo data, and pc with its accessibility
bridge on. Everything started here is stopped by close(), also after a failure."""

import glob
import json
import os
import signal
import subprocess
import tempfile
import time

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# Only the accessibility bus can be started on demand: no keyring answers, so the client keeps
# no saved session and nothing waits for a password prompt.
A11Y_SERVICE = """[D-BUS Service]
Name=org.a11y.Bus
Exec=/usr/libexec/at-spi-bus-launcher
"""


class DeskError(Exception):
    pass


class Desk:
    def __init__(self, build, shots, width=1366, height=800, relay_step_ms=400):
        self.build = build
        self.shots = shots
        self.width = width
        self.height = height
        self.relay_step_ms = relay_step_ms
        self.work = tempfile.mkdtemp(prefix="tavro-desk-")
        self.procs = []
        self.env = dict(os.environ)
        self.pc = None
        self.url = None
        self.password = "desk-%d" % (os.getpid() * 7919 % 1000003)
        os.makedirs(shots, exist_ok=True)

    # -- processes -------------------------------------------------------------------------
    def _spawn(self, args, log, env=None, **kw):
        out = open(os.path.join(self.work, log), "wb")
        proc = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, env=env or self.env,
                                start_new_session=True, **kw)
        self.procs.append(proc)
        return proc

    def start(self, pc_env=None):
        self._start_x()
        self._start_bus()
        self._start_server()
        self.start_pc(pc_env or {})

    def _start_x(self):
        # Two X servers started at the same moment can pick the same free display and one of
        # them then ends: the display is checked, and taken again if it is not ours.
        for _ in range(5):
            r, w = os.pipe()
            proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0",
                                     "%dx%dx24" % (self.width, self.height), "-nolisten", "tcp"],
                                    pass_fds=(w,), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
            os.close(w)
            number = os.read(r, 64).decode().strip()
            os.close(r)
            display = ":" + number
            time.sleep(0.2)
            ok = number and proc.poll() is None and subprocess.run(
                ["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0
            if ok:
                self.procs.append(proc)
                self.env["DISPLAY"] = display
                return
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            time.sleep(0.5)
        raise DeskError("Xvfb did not start")

    def _start_bus(self):
        services = os.path.join(self.work, "services")
        os.makedirs(services)
        with open(os.path.join(services, "org.a11y.Bus.service"), "w") as f:
            f.write(A11Y_SERVICE)
        config = os.path.join(self.work, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=self.work, services=services))
        proc = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                 "--print-address=1"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=self.env, start_new_session=True)
        self.procs.append(proc)
        address = proc.stdout.readline().decode().strip()
        if not address:
            raise DeskError("no session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env.pop("AT_SPI_BUS_ADDRESS", None)
        self.env["XDG_RUNTIME_DIR"] = self.work
        # The launcher starts the accessibility bus and its registry on the first question.
        for _ in range(100):
            r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=self.env,
                               capture_output=True)
            if r.returncode == 0 and b"unix:" in r.stdout:
                return
            time.sleep(0.1)
        raise DeskError("the accessibility bus did not start")

    def _start_server(self):
        server = self._spawn([os.path.join(self.build, "bin", "crm-server"), "--host", "127.0.0.1",
                              "--port", "0", "--data-dir", os.path.join(self.work, "server"),
                              "--seed-demo", "--demo-password", self.password,
                              "--relay-step-ms", str(self.relay_step_ms)], "server.out")
        for _ in range(300):
            text = self.server_output()
            if "listening on" in text:
                for word in text.split():
                    if word.startswith("http://"):
                        self.url = word.rstrip(".,")
                        return
            if server.poll() is not None:
                break
            time.sleep(0.05)
        raise DeskError("crm-server did not start:\n" + self.server_output())

    def _read(self, name):
        try:
            with open(os.path.join(self.work, name), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def server_output(self):
        return self._read("server.out")

    def start_pc(self, extra):
        env = dict(self.env)
        env.update({"APPDATA": os.path.join(self.work, "appdata"),
                    "HOME": os.path.join(self.work, "home"),
                    "TAVRO_API_BASE_URL": self.url, "TAVRO_TEST_MODE": "1",
                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
                    "LANG": "en_US.UTF-8"})
        env.update(extra)
        os.makedirs(env["HOME"], exist_ok=True)
        self.pc = self._spawn([os.path.join(self.build, "bin", "pc")], "pc.log", env=env)
        return self.pc

    def start_reader(self):
        """A listener that reads every object pc announces, as a screen reader does."""
        here = os.path.dirname(os.path.abspath(__file__))
        return self._spawn(["/usr/bin/python3", os.path.join(here, "reader.py")], "reader.log")

    def reader_log(self):
        return self._read("reader.log")

    def pc_log(self):
        return self._read("pc.log")

    def pc_running(self):
        return self.pc is not None and self.pc.poll() is None

    def outbox_code(self, email, after=0.0, timeout=10):
        """The newest sign-in code mailed to `email` after the time `after` (seconds)."""
        folder = os.path.join(self.work, "server", "outbox")
        deadline = time.time() + timeout
        while time.time() < deadline:
            best = None
            for path in glob.glob(os.path.join(folder, "*.json")):
                if os.path.getmtime(path) < after:
                    continue
                try:
                    with open(path) as f:
                        mail = json.load(f)
                except (OSError, ValueError):
                    continue
                if mail.get("to") == email and mail.get("kind") == "login_otp":
                    stamp = os.path.getmtime(path)
                    if best is None or stamp >= best[0]:
                        best = (stamp, mail.get("code"))
            if best:
                return best[1]
            time.sleep(0.1)
        raise DeskError("no sign-in code reached the outbox for " + email)

    # -- screen and keyboard ---------------------------------------------------------------
    def shot(self, name):
        subprocess.run(["import", "-window", "root", os.path.join(self.shots, name + ".png")],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def window(self, timeout=20):
        r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^pc$"],
                           env=self.env, capture_output=True, timeout=timeout, text=True)
        ids = r.stdout.split()
        if not ids:
            raise DeskError("no window named pc")
        return ids[0]

    def focus_window(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window()], env=self.env,
                       capture_output=True, timeout=10)

    def keys(self, *names):
        subprocess.run(["xdotool", "key", "--delay", "40"] + list(names), env=self.env,
                       check=True, timeout=30)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "20", text], env=self.env, check=True,
                       timeout=60)

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except OSError:
                    pass
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except OSError:
                    pass
                proc.wait()
        subprocess.run(["rm", "-rf", self.work])

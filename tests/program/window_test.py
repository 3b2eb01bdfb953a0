"""The real desktop program under Xvfb, with a temporary home, its own D-Bus session (run
this under dbus-run-session) and a fake notification service.

Usage: window_test.py <velmor> <velmor showing the test page> <build folder>
"""

import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

VELMOR, FIXTURE_VELMOR, BUILD_FOLDER = sys.argv[1:4]
TITLE = "Velmor — مدير التحميل"
# Generous: the web engine starts slowly under the sanitizers on a loaded machine.
START_LIMIT = 120
STEP_LIMIT = 60


def wait_for(what, check, limit=STEP_LIMIT):
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


class XDisplay:
    """Xvfb on a free display, and what the tests ask of the X server."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x900x24",
             "-nolisten", "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            self.name = ":" + announced.readline().strip()
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.c_void_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(self.name.encode())
        assert self.display, "cannot open the Xvfb display"

    def close(self):
        self.server.terminate()
        self.server.wait()

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": self.name},
                                capture_output=True, text=True)
        return result.stdout.split("\n") if result.returncode == 0 else []

    def windows(self, visible_only=True):
        flags = ["--onlyvisible"] if visible_only else []
        return [w for w in self.xdotool("search", *flags, "--name", "^Velmor") if w]

    def title(self, window):
        return self.xdotool("getwindowname", window)[0]

    def size(self, window):
        for line in self.xdotool("getwindowgeometry", window):
            if "Geometry:" in line:
                width, height = line.split()[-1].split("x")
                return int(width), int(height)
        return None

    def ask_to_close(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager's close button does."""

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window)
        event.xclient.message_type = self.x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = self.x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        self.x11.XSendEvent(self.display, int(window), 0, 0, ctypes.byref(event))
        self.x11.XFlush(self.display)

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.name, "-window", "root", path], check=True)


class Notifications:
    """A fake org.freedesktop.Notifications on the session bus, logging every call."""

    def __init__(self, folder):
        self.log = os.path.join(folder, "notifications.log")
        self.service = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--session", "-l", self.log,
             "-t", "notification_daemon"], stdout=subprocess.DEVNULL)
        import dbus
        bus = dbus.SessionBus()
        wait_for("the notification service",
                 lambda: bus.name_has_owner("org.freedesktop.Notifications"))

    def close(self):
        self.service.terminate()
        self.service.wait()

    def shown(self, text):
        if not os.path.exists(self.log):
            return 0
        with open(self.log, encoding="utf-8") as log:
            return sum(1 for line in log if " Notify " in line and text in line)


class Home:
    """A temporary HOME with its XDG folders, and the program's files inside it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="velmor-window-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        self.downloads = os.path.join(self.home, "Downloads")
        self.data = os.path.join(self.home, ".config", "dev.tobri.velmor")
        os.makedirs(self.downloads)
        os.makedirs(self.data)
        os.makedirs(self.runtime, mode=0o700)

    def environment(self, display):
        env = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
        env.update(HOME=self.home, DISPLAY=display, XDG_RUNTIME_DIR=self.runtime,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"))
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def write_prefs(self, **changes):
        prefs = {"dir": self.downloads, "connections": 1, **changes}
        with open(os.path.join(self.data, "prefs.json"), "w", encoding="utf-8") as out:
            json.dump(prefs, out)

    def prefs(self):
        with open(os.path.join(self.data, "prefs.json"), encoding="utf-8") as source:
            return json.load(source)

    def downloads_list(self):
        try:
            with open(os.path.join(self.data, "downloads.json"), encoding="utf-8") as source:
                return json.load(source)
        except (OSError, ValueError):
            return None

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Program:
    def __init__(self, program, home, display):
        self.stderr = open(os.path.join(home.root, "stderr.txt"), "w+", encoding="utf-8")
        self.process = subprocess.Popen([program], env=home.environment(display.name),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr)

    def errors(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def wait(self, limit=STEP_LIMIT):
        return self.process.wait(limit)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.stderr.close()


def setUpModule():
    global DISPLAY, NOTIFICATIONS, LOGS
    LOGS = tempfile.mkdtemp(prefix="velmor-window-logs-")
    DISPLAY = XDisplay()
    NOTIFICATIONS = Notifications(LOGS)


def tearDownModule():
    NOTIFICATIONS.close()
    DISPLAY.close()
    shutil.rmtree(LOGS, ignore_errors=True)


class Window(unittest.TestCase):
    def start(self, program=VELMOR):
        self.home = Home()
        self.addCleanup(self.home.remove)
        self.program = Program(program, self.home, DISPLAY)
        self.addCleanup(self.program.stop)
        return wait_for("the window", lambda: DISPLAY.windows(), START_LIMIT)[0]

    def test_opens_one_window_and_closes_it_to_the_tray(self):
        window = self.start()
        self.assertEqual(len(DISPLAY.windows(visible_only=True)), 1)
        self.assertEqual(DISPLAY.title(window), TITLE)
        self.assertEqual(DISPLAY.size(window), (1060, 700))

        DISPLAY.ask_to_close(window)
        wait_for("the window to hide", lambda: not DISPLAY.windows())
        wait_for("the background notice",
                 lambda: NOTIFICATIONS.shown("Velmor يعمل في الخلفية") == 1)
        self.assertTrue(wait_for("the hint in prefs.json",
                                 lambda: self.home.prefs().get("tray_hint_shown")))
        self.assertIsNone(self.program.process.poll())

    def test_close_without_tray_ends_with_zero_and_saves_the_list(self):
        self.home = Home()
        self.home.write_prefs(close_to_tray=False)
        self.addCleanup(self.home.remove)
        self.program = Program(VELMOR, self.home, DISPLAY)
        self.addCleanup(self.program.stop)
        window = wait_for("the window", lambda: DISPLAY.windows(), START_LIMIT)[0]
        os.makedirs(BUILD_FOLDER, exist_ok=True)
        DISPLAY.screenshot(os.path.join(BUILD_FOLDER, "velmor-window.png"))

        DISPLAY.ask_to_close(window)
        self.assertEqual(self.program.wait(), 0, self.program.errors())
        self.assertEqual(self.home.downloads_list(), [])

    def test_the_page_api_reaches_the_commands_and_events(self):
        self.start(FIXTURE_VELMOR)
        reports = wait_for("the test page's reports", lambda: self.reports("event"))
        self.assertEqual(reports["replies"],
                         {"version": "0.5.0", "refused": "Command no_such_command not found"})
        first = [item for item in self.home.downloads_list() if "/replies?" in item["url"]][0]
        self.assertEqual(reports["event"], {"id": first["id"], "source": "app"})
        DISPLAY.screenshot(os.path.join(BUILD_FOLDER, "velmor-test-page.png"))

    def test_without_a_display_ends_with_101_and_the_cause(self):
        home = Home()
        self.addCleanup(home.remove)
        env = home.environment("")
        del env["DISPLAY"]
        result = subprocess.run([VELMOR], env=env, capture_output=True, text=True,
                                timeout=STEP_LIMIT)
        self.assertEqual(result.returncode, 101)
        self.assertIn("تعذّر تشغيل التطبيق: cannot open display", result.stderr)

    def reports(self, last):
        found = {}
        for item in self.home.downloads_list() or []:
            parts = urllib.parse.urlsplit(item["url"])
            found[parts.path.strip("/")] = json.loads(urllib.parse.unquote(parts.query))
        return found if last in found else None


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

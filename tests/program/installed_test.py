"""Velmor as the Debian package installs it: /usr/bin/velmor under Xvfb on a temporary
home, vlm-host started from /usr/lib/velmor as a browser starts it, and the browsers'
system-wide manifests. Run under dbus-run-session once the package is installed.

Usage: installed_test.py
"""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("VELMOR_VERSION", subprocess.run(
    ["dpkg-query", "-W", "-f", "${Version}", "velmor"], capture_output=True, text=True,
    check=True).stdout)

from harness import (PING_REPLY, START_LIMIT, STEP_LIMIT, Desktop, Home, Program,  # noqa: E402
                     wait_for, wait_for_socket)

PROGRAM = "/usr/bin/velmor"
HOST = "/usr/lib/velmor/vlm-host"
MANIFESTS = [f"/etc/{folder}/native-messaging-hosts/com.velmor.host.json"
             for folder in ("opt/chrome", "chromium", "opt/edge", "opt/brave.com/brave")]
EXTENSION_ORIGIN = "chrome-extension://bkigpajbgnlcchniialcpdmfjkdehdnf/"


def frame(message):
    payload = json.dumps(message).encode()
    return len(payload).to_bytes(4, sys.byteorder) + payload


class Installed(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop("velmor-installed-logs-")
        self.addCleanup(self.desktop.close)
        self.home = Home()
        self.addCleanup(self.home.remove)
        self.home.write_prefs()

    def test_the_program_opens_its_window_and_answers_ping(self):
        self.assertEqual(os.path.realpath(PROGRAM), "/usr/lib/velmor/velmor")
        program = Program(PROGRAM, self.home, self.desktop.display)
        self.addCleanup(program.stop)
        windows = wait_for("the window", lambda: self.desktop.display.windows(), START_LIMIT)
        self.assertEqual(self.desktop.display.title(windows[0]), "Velmor — مدير التحميل")
        replies = wait_for_socket(self.home)
        self.assertEqual(json.dumps(replies[0], separators=(",", ":")), PING_REPLY)
        shot = os.path.join(os.environ.get("VELMOR_SHOT_DIR", "/tmp"), "velmor-installed.png")
        self.desktop.display.painted_screenshot(windows[0], shot)

    def test_the_host_relays_ping_as_a_browser_starts_it(self):
        program = Program(PROGRAM, self.home, self.desktop.display)
        self.addCleanup(program.stop)
        wait_for_socket(self.home)
        ran = subprocess.run([HOST, EXTENSION_ORIGIN], input=frame({"type": "ping"}),
                             capture_output=True, timeout=STEP_LIMIT,
                             env=self.home.environment(self.desktop.display.name))
        self.assertEqual(ran.returncode, 0, ran.stderr.decode())
        self.assertEqual(ran.stdout[4:], PING_REPLY.encode())
        self.assertEqual(int.from_bytes(ran.stdout[:4], sys.byteorder), len(PING_REPLY))

    def test_the_manifests_name_the_installed_host(self):
        for path in MANIFESTS:
            with open(path, encoding="utf-8") as source:
                manifest = json.load(source)
            self.assertEqual(manifest["path"], HOST, path)
            self.assertEqual(manifest["name"], "com.velmor.host", path)
            self.assertEqual(manifest["type"], "stdio", path)
            self.assertIn(EXTENSION_ORIGIN, manifest["allowed_origins"], path)
        self.assertTrue(os.access(HOST, os.X_OK))


if __name__ == "__main__":
    unittest.main(verbosity=2)

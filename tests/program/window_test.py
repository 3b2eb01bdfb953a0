"""The real desktop program under Xvfb, with a temporary home, its own D-Bus session (run
this under dbus-run-session) and a fake notification service.

Usage: window_test.py <velmor> <velmor showing the test page> <build folder>
"""

import json
import os
import subprocess
import sys
import unittest
import urllib.parse

from harness import START_LIMIT, STEP_LIMIT, TITLE, VERSION, Desktop, Home, Program, wait_for

VELMOR, FIXTURE_VELMOR, BUILD_FOLDER = sys.argv[1:4]


def setUpModule():
    global DESKTOP, DISPLAY, NOTIFICATIONS
    DESKTOP = Desktop("velmor-window-logs-")
    DISPLAY, NOTIFICATIONS = DESKTOP.display, DESKTOP.notifications


def tearDownModule():
    DESKTOP.close()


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
        DISPLAY.painted_screenshot(window, os.path.join(BUILD_FOLDER, "velmor-window.png"))

        DISPLAY.ask_to_close(window)
        self.assertEqual(self.program.wait(), 0, self.program.errors())
        self.assertEqual(self.home.downloads_list(), [])

    def test_the_page_api_reaches_the_commands_and_events(self):
        window = self.start(FIXTURE_VELMOR)
        reports = wait_for("the test page's reports", lambda: self.reports("event"))
        self.assertEqual(reports["replies"],
                         {"version": VERSION, "refused": "Command no_such_command not found"})
        first = [item for item in self.home.downloads_list() if "/replies?" in item["url"]][0]
        self.assertEqual(reports["event"], {"id": first["id"], "source": "app"})
        DISPLAY.painted_screenshot(window, os.path.join(BUILD_FOLDER, "velmor-test-page.png"))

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

"""The real desktop program under Xvfb, with a temporary home, its own D-Bus session (run
this under dbus-run-session) and a fake notification service.

Usage: window_test.py <velmor> <velmor showing the test page> <build folder> <licenses.txt>
"""

import hashlib
import json
import os
import subprocess
import sys
import time
import unittest
import urllib.parse

from harness import (START_LIMIT, STEP_LIMIT, TITLE, VERSION, Desktop, Home, Program, ask_socket,
                     wait_for, wait_for_socket)

VELMOR, FIXTURE_VELMOR, BUILD_FOLDER, LICENSES = sys.argv[1:5]
# Points of the 1060 × 700 window, right to left: the header's About button and the title
# of the licences' section in the About dialog.
ABOUT_BUTTON = (124, 33)
LICENSES_SECTION = (640, 438)
# Width, height, left and top of the strip at the start edge of the link field.
CARET_EDGE = (30, 40, 1000, 75)
# More dark pixels than a few lines of text make.
MANY_PIXELS = 1000


def setUpModule():
    global DESKTOP, DISPLAY, NOTIFICATIONS
    DESKTOP = Desktop("velmor-window-logs-")
    DISPLAY, NOTIFICATIONS = DESKTOP.display, DESKTOP.notifications


def tearDownModule():
    DESKTOP.close()


class Window(unittest.TestCase):
    def start(self, program=VELMOR, gtk_settings=None, environment=None, **prefs):
        self.home = Home()
        self.addCleanup(self.home.remove)
        if prefs:
            self.home.write_prefs(**prefs)
        if gtk_settings:
            folder = os.path.join(self.home.home, ".config", "gtk-3.0")
            os.makedirs(folder)
            with open(os.path.join(folder, "settings.ini"), "w") as settings:
                settings.write("[Settings]\n" + gtk_settings + "\n")
        self.program = Program(program, self.home, DISPLAY, environment)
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
        # In the words of the page's own hint.
        self.assertEqual(NOTIFICATIONS.shown("افتحه من أيقونته في شريط النظام"), 1)
        self.assertTrue(wait_for("the hint in prefs.json",
                                 lambda: self.home.prefs().get("tray_hint_shown")))
        self.assertIsNone(self.program.process.poll())

    def test_close_without_tray_ends_with_zero_and_saves_the_list(self):
        window = self.start(close_to_tray=False)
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

    def test_about_shows_the_licence_notices(self):
        window = self.start(welcomed=True)
        os.makedirs(BUILD_FOLDER, exist_ok=True)
        shot = os.path.join(BUILD_FOLDER, "velmor-about-licenses.png")
        DISPLAY.painted_screenshot(window, shot)

        # The About button in the header, then the licences' section of the dialog. The
        # page paints seconds after it changes: the captures wait for the dialog's text.
        darker = lambda than: lambda path: DISPLAY.dark_pixels(path) > than + MANY_PIXELS
        page = DISPLAY.dark_pixels(shot)
        DISPLAY.click(window, *ABOUT_BUTTON)
        wait_for("the About dialog", lambda: "رخص المكوّنات مفتوحة المصدر" in self.copied())
        DISPLAY.painted_screenshot(window, shot, showing=darker(page))
        dialog = DISPLAY.dark_pixels(shot)
        DISPLAY.click(window, *LICENSES_SECTION)
        with open(LICENSES, encoding="utf-8") as source:
            # Copying gives no-break spaces as plain ones.
            notices = source.read().replace("\u00a0", " ")
        wait_for("the notices in the box", lambda: notices in self.copied(), START_LIMIT)
        self.assertNotIn("تعذّر تحميل ملف الرخص.", self.copied())
        DISPLAY.painted_screenshot(window, shot, showing=darker(dialog))

    def test_a_stream_that_fails_while_the_page_loads_offers_the_video_feature(self):
        # Without FFmpeg on the path the stream fails at once, as soon as the socket takes
        # it, long before the web engine has loaded the page.
        self.start(environment={"PATH": "/nonexistent"}, welcomed=True)
        wait_for_socket(self.home)
        reply = ask_socket(self.home, json.dumps({"type": "add",
                                                  "url": "http://127.0.0.1:9/live.m3u8"}))
        self.assertEqual(reply, [{"id": 1, "ok": True}])
        wait_for("the video dialog", lambda: "فعّل ميزة الفيديو" in self.copied(), START_LIMIT)
        self.assertEqual(self.home.downloads_list()[0]["status"], "error")

    def test_the_caret_rests_without_input_and_blinks_again_after_typing(self):
        # The link field has the focus; GTK's own fields rest after this many idle seconds,
        # longer than a capture below, so that the blinking after typing outlasts it on a
        # loaded machine.
        window = self.start(gtk_settings="gtk-cursor-blink-timeout=4", welcomed=True)
        DISPLAY.painted_screenshot(window, os.path.join(BUILD_FOLDER, "velmor-caret.png"))
        wait_for("the caret to rest", lambda: self.captures_over(window, 2.5) == 1, START_LIMIT)
        self.assertGreater(self.caret_pixels(window), 0)
        DISPLAY.xdotool("windowfocus", "--sync", window)
        DISPLAY.keys("a", "BackSpace")
        self.assertGreater(self.captures_over(window, 2.5), 1)
        wait_for("the caret to rest again", lambda: self.captures_over(window, 2.5) == 1,
                 START_LIMIT)
        self.assertGreater(self.caret_pixels(window), 0)

    def caret_pixels(self, window):
        """Dark pixels at the start edge of the empty link field, where its caret stands."""
        shot = os.path.join(self.home.root, "caret-edge.png")
        DISPLAY.screenshot(shot, window)
        subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % CARET_EDGE, "+repage", shot],
                       check=True)
        return DISPLAY.dark_pixels(shot)

    def captures_over(self, window, seconds):
        """How many different pictures the window showed over `seconds`, read from the X
        server many times a second, so that even a short phase of the caret is seen."""
        width, height = DISPLAY.size(window)
        seen, until = set(), time.monotonic() + seconds
        while time.monotonic() < until:
            read = DISPLAY.pixels(window, width, height)
            if read is not None:
                seen.add(hashlib.sha256(read[1]).digest())
            time.sleep(0.02)
        return len(seen)

    def copied(self):
        """The text of the open dialog (the whole page when none is open), copied as a user
        selects it all and copies it."""
        DISPLAY.keys("ctrl+a", "ctrl+c")
        return DISPLAY.clipboard()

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

"""A second start of the real program hands off to the first one: run under
dbus-run-session, with Xvfb and a temporary home.

Usage: instance_test.py <velmor>
"""

import fcntl
import os
import subprocess
import sys
import time
import unittest

from harness import (START_LIMIT, STEP_LIMIT, Desktop, Home, Program, wait_for,
                     wait_for_socket)

VELMOR = sys.argv[1]
# The hand-off takes a fraction of a second; the bound only leaves room for a loaded machine
# and stays well below the 15 s that a start waits for an instance that does not answer.
HAND_OFF_LIMIT = 10
NO_ANSWER_MESSAGE = ("تعذّر تشغيل Velmor: نسخة أخرى منه تعمل ولا تستجيب. "
                     "أغلقها ثم شغّل Velmor من جديد")


def setUpModule():
    global DESKTOP, DISPLAY
    DESKTOP = Desktop("velmor-instance-logs-")
    DISPLAY = DESKTOP.display


def tearDownModule():
    DESKTOP.close()


class SecondStart(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.remove)
        self.first = Program(VELMOR, self.home, DISPLAY)
        self.addCleanup(self.first.stop)
        self.window = wait_for("the window", lambda: DISPLAY.windows(), START_LIMIT)[0]
        wait_for_socket(self.home)

    def start_again(self):
        """Starts the program once more in the same home; returns its exit code and time."""
        started = time.monotonic()
        second = subprocess.run([VELMOR], env=self.home.environment(DISPLAY.name),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=STEP_LIMIT)
        elapsed = time.monotonic() - started
        print(f"\nsecond start ended with {second.returncode} after {elapsed:.3f} s",
              file=sys.stderr)
        return second, elapsed

    def assert_hand_off(self, second, elapsed):
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(second.stderr, "")
        self.assertLess(elapsed, HAND_OFF_LIMIT)
        self.assertIsNone(self.first.process.poll(), self.first.errors())

    def test_ends_with_zero_and_opens_no_second_window(self):
        second, elapsed = self.start_again()
        self.assert_hand_off(second, elapsed)
        self.assertEqual(DISPLAY.windows(), [self.window])

    def test_brings_the_window_hidden_to_the_tray_back(self):
        DISPLAY.ask_to_close(self.window)
        wait_for("the window to hide", lambda: not DISPLAY.windows())

        second, elapsed = self.start_again()
        self.assert_hand_off(second, elapsed)
        self.assertEqual(wait_for("the window to come back", lambda: DISPLAY.windows()),
                         [self.window])


class BlockedSocketPlace(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.remove)

    def test_a_file_in_the_sockets_place_is_replaced_and_the_service_answers(self):
        with open(self.home.socket_path(), "w", encoding="utf-8") as left:
            left.write("not a socket")
        first = Program(VELMOR, self.home, DISPLAY)
        self.addCleanup(first.stop)
        wait_for_socket(self.home)
        self.assertEqual(first.errors(), "")

    def test_a_start_that_cannot_hand_off_says_so_and_fails(self):
        # The lock is held, as by a running instance, but nothing ever answers.
        lock = open(self.home.socket_path() + ".lock", "w")
        self.addCleanup(lock.close)
        fcntl.flock(lock, fcntl.LOCK_EX)
        second = subprocess.run([VELMOR], env=self.home.environment(DISPLAY.name),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=STEP_LIMIT)
        self.assertNotEqual(second.returncode, 0)
        self.assertEqual(second.stderr, NO_ANSWER_MESSAGE + "\n")
        self.assertEqual(DESKTOP.notifications.shown(NO_ANSWER_MESSAGE.split(":")[0]), 1)
        self.assertEqual(DISPLAY.windows(), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

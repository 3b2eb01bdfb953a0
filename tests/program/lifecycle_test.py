"""How the real program ends and recovers: a signal runs the orderly exit, an acknowledged
add is on the disk, and the page comes back when its web process dies. Run under
dbus-run-session, with Xvfb and a temporary home.

Usage: lifecycle_test.py <velmor> <velmor showing the test page> <build folder>
"""

import json
import os
import signal
import sys
import threading
import unittest
import urllib.parse

from harness import (START_LIMIT, Desktop, FileServer, Home, Program, ask_socket, wait_for,
                     wait_for_socket)

VELMOR, FIXTURE_VELMOR, BUILD_FOLDER = sys.argv[1:4]
SERVED_NAME = "held.bin"


def setUpModule():
    global DESKTOP, DISPLAY, SERVER
    DESKTOP = Desktop("velmor-lifecycle-logs-")
    DISPLAY = DESKTOP.display
    # Sends a little, then holds the rest back: its downloads keep running.
    SERVER = FileServer(SERVED_NAME, os.urandom(1_000_000), hold_after=64 * 1024)


def tearDownModule():
    SERVER.close()
    DESKTOP.close()


def process_tree(pid):
    parents = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            pass
    found = {pid}
    while True:
        more = {child for child, parent in parents.items() if parent in found} - found
        if not more:
            return found
        found |= more


def web_processes(pid):
    found = []
    for member in process_tree(pid) - {pid}:
        try:
            with open(f"/proc/{member}/comm") as comm:
                if comm.read().strip() == "WebKitWebProces":
                    found.append(member)
        except OSError:
            pass
    return found


class Lifecycle(unittest.TestCase):
    def start(self, program=VELMOR, **prefs):
        self.home = Home()
        self.addCleanup(self.home.remove)
        self.home.write_prefs(**prefs)
        self.program = Program(program, self.home, DISPLAY)
        self.addCleanup(self.program.stop)
        wait_for("the window", lambda: DISPLAY.windows(), START_LIMIT)
        wait_for_socket(self.home)

    def statuses(self):
        return [item["status"] for item in self.home.downloads_list() or []]

    def test_a_stop_signal_pauses_saves_and_ends_with_zero(self):
        for sent in [signal.SIGTERM, signal.SIGINT, signal.SIGHUP]:
            with self.subTest(signal=sent.name):
                self.start(max_active=2)
                replies = ask_socket(self.home, *[json.dumps({"type": "add", "url": SERVER.url()})
                                                  for _ in range(3)])
                self.assertTrue(all(reply["ok"] for reply in replies), replies)
                wait_for("two downloads to run",
                         lambda: self.statuses() == ["downloading", "downloading", "queued"])

                self.program.process.send_signal(sent)

                self.assertEqual(self.program.wait(), 0, self.program.errors())
                self.assertEqual(self.statuses(), ["paused", "paused", "queued"])
                self.assertFalse(os.path.exists(self.home.socket_path()))

    def test_an_acknowledged_add_survives_a_kill(self):
        self.start(max_active=1)
        acknowledged = []
        lock = threading.Lock()

        def add_from_one_connection(connection):
            lines = [json.dumps({"type": "add", "url": f"{SERVER.url()}?c={connection}&n={n}"})
                     for n in range(10)]
            replies = ask_socket(self.home, *lines)
            with lock:
                acknowledged.extend(reply["id"] for reply in replies if reply["ok"])

        adders = [threading.Thread(target=add_from_one_connection, args=(c,)) for c in range(4)]
        for adder in adders:
            adder.start()
        for adder in adders:
            adder.join()
        self.program.process.kill()
        self.program.process.wait()

        self.assertEqual(len(acknowledged), 40)
        stored = {item["id"] for item in self.home.downloads_list()}
        self.assertEqual(set(acknowledged) - stored, set())

    def test_the_page_comes_back_after_its_web_process_dies(self):
        self.start(FIXTURE_VELMOR)
        wait_for("the test page's reports", lambda: self.page_loads() == 1)
        first = wait_for("the web process", lambda: web_processes(self.program.process.pid))

        for process in first:
            os.kill(process, signal.SIGKILL)

        wait_for("the page to load again", lambda: self.page_loads() == 2, START_LIMIT)
        self.assertIsNone(self.program.process.poll(), self.program.errors())
        window = DISPLAY.windows()[0]
        DISPLAY.painted_screenshot(window, os.path.join(BUILD_FOLDER, "velmor-page-reloaded.png"))

    def page_loads(self):
        """How many times the test page reported its replies: once per load."""
        return sum(1 for item in self.home.downloads_list() or []
                   if urllib.parse.urlsplit(item["url"]).path == "/replies")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

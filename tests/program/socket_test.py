"""The real program's socket, as the browser bridge and a second start use it: run under
dbus-run-session, with Xvfb, a temporary home and a local HTTP server on 127.0.0.1.

Usage: socket_test.py <velmor>
"""

import json
import os
import sys
import time
import unittest

from harness import (PING_REPLY, START_LIMIT, Desktop, FileServer, Home, Program, exchange_lines,
                     wait_for, wait_for_socket)

VELMOR = sys.argv[1]
SERVED_NAME = "archive.bin"
SERVED_BYTES = os.urandom(300_000)


def setUpModule():
    global DESKTOP, DISPLAY, SERVER
    DESKTOP = Desktop("velmor-socket-logs-")
    DISPLAY = DESKTOP.display
    SERVER = FileServer(SERVED_NAME, SERVED_BYTES)


def tearDownModule():
    SERVER.close()
    DESKTOP.close()


class Socket(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.remove)
        self.home.write_prefs()
        self.program = Program(VELMOR, self.home, DISPLAY)
        self.addCleanup(self.program.stop)
        self.window = wait_for("the window", lambda: DISPLAY.windows(), START_LIMIT)[0]
        wait_for_socket(self.home)

    def list_file(self):
        path = os.path.join(self.home.data, "downloads.json")
        return open(path, "rb").read() if os.path.exists(path) else None

    def test_ping_gives_the_product_and_version_and_changes_nothing(self):
        before = self.list_file()
        replies = exchange_lines(self.home, '{"type":"ping"}', ' {"type":"ping"} \r')
        self.assertEqual(replies, [PING_REPLY] * 2)
        self.assertEqual(self.list_file(), before)
        self.assertIsNone(self.program.process.poll(), self.program.errors())

    def test_add_stores_a_browser_download_and_brings_the_window_back(self):
        DISPLAY.ask_to_close(self.window)
        wait_for("the window to hide", lambda: not DISPLAY.windows())
        url = SERVER.url()
        request = {"type": "add", "url": f"  {url} ", "title": "Archive",
                   "headers": {"Cookie": "a=1", "Accept": "*/*", "Referer": ""},
                   "connections": 9}
        started = time.time()

        replies = exchange_lines(self.home, json.dumps(request))

        self.assertEqual(replies, ['{"id":1,"ok":true}'])
        stored = self.home.downloads_list()
        self.assertEqual(len(stored), 1)
        item = stored[0]
        self.assertIn(item["status"], ["queued", "downloading", "done"])
        self.assertEqual(
            {key: item[key] for key in ["id", "url", "dir", "connections", "headers", "source",
                                        "kind", "title"]},
            {"id": 1, "url": url, "dir": self.home.downloads, "connections": 1,
             "headers": [["Cookie", "a=1"]], "source": "browser", "kind": "file",
             "title": "Archive"})
        self.assertGreaterEqual(item["added_at"], int(started) - 1)
        self.assertEqual(wait_for("the window to come back", lambda: DISPLAY.windows()),
                         [self.window])

        done = wait_for("the download to complete", lambda: self.finished_item())
        with open(os.path.join(self.home.downloads, SERVED_NAME), "rb") as saved:
            self.assertEqual(saved.read(), SERVED_BYTES)
        self.assertEqual(done["done"], len(SERVED_BYTES))

    def finished_item(self):
        stored = self.home.downloads_list() or []
        if stored and stored[0]["status"] in ["error", "paused"]:
            raise AssertionError(f"the download stopped: {stored[0]}")
        return stored[0] if stored and stored[0]["status"] == "done" else None


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

"""The real program, its page included, meeting hostile update manifests from a local HTTPS
server that stands in for the maker's: it stays up after the page's own check at start and
after a check the user asks for in the about dialog. Run under dbus-run-session, with Xvfb
and a temporary home.

Usage: hostile_test.py <velmor built to trust VELMOR_TEST_CA_FILE>
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from harness import (PING_REPLY, START_LIMIT, Desktop, FileServer, Home, Program, exchange_lines,
                     wait_for, wait_for_socket)

VELMOR = sys.argv[1]
# How long the program must keep answering after the whole manifest reached it.
WATCH_SECONDS = 3
# Where the about button and, in its dialog, the update check are in the 1060 x 700 window.
ABOUT_BUTTON = (124, 34)
CHECK_LINK = (540, 410)


def deep_manifest():
    depth = 200_000
    return b'{"version":"9.0.0","platforms":{"x":' + b"[" * depth + b"]" * depth + b"}}"


def many_keys_manifest():
    keys = b"".join(b',"k%d":1' % key for key in range(80_000))
    return b'{"version":"9.0.0","url":"https://127.0.0.1/p","signature":"s"' + keys + b',"k0":2}'


HOSTILE_MANIFESTS = {
    "nested 200,000 deep": deep_manifest(),
    "80,000 keys, the first repeated": many_keys_manifest(),
    "NUL after the value": b'{"version":"9.0.0","url":"https://127.0.0.1/p","signature":"s"}'
                           b"\0 not json",
    "larger than a few MiB": b'{"version":"9.0.0"}' + b" " * (5 * 1024 * 1024),
}


def setUpModule():
    global DESKTOP, DISPLAY, CERTIFICATES
    CERTIFICATES = tempfile.mkdtemp(prefix="velmor-hostile-tls-")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", os.path.join(CERTIFICATES, "key.pem"),
                    "-out", os.path.join(CERTIFICATES, "cert.pem")],
                   check=True, capture_output=True)
    DESKTOP = Desktop("velmor-hostile-logs-")
    DISPLAY = DESKTOP.display


def tearDownModule():
    DESKTOP.close()
    shutil.rmtree(CERTIFICATES, ignore_errors=True)


class HostileManifest(unittest.TestCase):
    def serve(self, payload):
        certificate = (os.path.join(CERTIFICATES, "cert.pem"),
                       os.path.join(CERTIFICATES, "key.pem"))
        server = FileServer("velmor/update.json", payload, certificate)
        self.addCleanup(server.close)
        return server

    def start(self, server):
        home = Home()
        self.addCleanup(home.remove)
        # Welcomed already, so that no dialog stands before the about button.
        home.write_prefs(welcomed=True)
        program = Program(VELMOR, home, DISPLAY, {
            "VELMOR_UPDATE_URL": server.url(),
            "VELMOR_TEST_CA_FILE": os.path.join(CERTIFICATES, "cert.pem"),
        })
        self.addCleanup(program.stop)
        wait_for_socket(home)
        return home, program

    def assert_stays_up(self, home, program):
        watch_end = time.monotonic() + WATCH_SECONDS
        while time.monotonic() < watch_end:
            self.assertEqual(exchange_lines(home, '{"type":"ping"}'), [PING_REPLY],
                             program.errors())
            self.assertIsNone(program.process.poll(), program.errors())
            time.sleep(0.2)

    def ask_for_a_check(self, server, answered):
        """Opens the about dialog and clicks its update check until one more manifest has
        been sent."""
        window = DISPLAY.windows()[0]

        def checked():
            for point in (ABOUT_BUTTON, CHECK_LINK):
                DISPLAY.xdotool("mousemove", "--window", window, *map(str, point), "click", "1")
                time.sleep(0.5)
            return sum(request["ended"] for request in server.requests()) > answered

        wait_for("a manual check", checked, START_LIMIT)

    def test_checks_at_start_and_by_hand_leave_the_program_up(self):
        for name, payload in HOSTILE_MANIFESTS.items():
            with self.subTest(name):
                server = self.serve(payload)
                home, program = self.start(server)
                # The page checks a few seconds after it starts.
                wait_for("the manifest to be sent",
                         lambda: any(request["ended"] for request in server.requests()),
                         START_LIMIT)
                self.assert_stays_up(home, program)
                self.ask_for_a_check(server, len(server.requests()))
                self.assert_stays_up(home, program)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

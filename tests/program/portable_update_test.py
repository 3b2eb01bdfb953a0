"""A portable folder updating itself, with the release's own archive: the build's
velmor-<version>-linux-x86_64.tar.xz, as the package target writes it, unpacked into a
temporary folder with a neighbour beside it and offered unchanged, signed and served over
HTTPS on 127.0.0.1 as a newer version; the update started from the page's banner. The
unpacked folder runs the program built with the test's update key (a release build has
none); after the update the archive's own velmor runs there. Run under dbus-run-session.

Usage: portable_update_test.py <program with the test key> <build folder> <key folder>
"""

import base64
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest

from harness import START_LIMIT, Desktop, Home, Program, ask_socket, wait_for, wait_for_socket

FIXTURE, BUILD, KEYS = sys.argv[1:4]
ARCHIVE = os.path.join(BUILD, "packages",
                       f"velmor-{os.environ['VELMOR_VERSION']}-linux-x86_64.tar.xz")
NEW_VERSION = "9.0.0"


def setUpModule():
    global DESKTOP
    DESKTOP = Desktop("velmor-update-logs-")


def tearDownModule():
    DESKTOP.close()


class Served:
    """Answers GET on 127.0.0.1 from a table of path → bytes; an empty body trickles: a
    large announced body that comes a kilobyte at a time until the server closes."""

    def __init__(self, tls=False):
        self.routes = {}
        self.hits = []
        self.closing = threading.Event()
        served = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                served.hits.append(self.path)
                body = served.routes.get(self.path, b"")
                if self.path not in served.routes:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body) if body else 1 << 30))
                self.end_headers()
                if body:
                    self.wfile.write(body)
                    return
                try:
                    while not served.closing.wait(0.1):
                        self.wfile.write(b"x" * 1024)
                except OSError:
                    pass

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(os.path.join(KEYS, "server.crt"),
                                    os.path.join(KEYS, "server.key"))
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever)
        self.thread.start()
        self.scheme = "https" if tls else "http"

    def url(self, path):
        return f"{self.scheme}://127.0.0.1:{self.server.server_address[1]}{path}"

    def close(self):
        self.closing.set()
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def children(pid):
    """The process's children, gathered from its threads (one may end meanwhile)."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children", encoding="ascii") as listed:
                found += [int(child) for child in listed.read().split()]
        except FileNotFoundError:
            pass
    return found


def tree(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as source:
                files[os.path.relpath(path, folder)] = source.read()
    return files


class PortableUpdate(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.remove)
        self.home.write_prefs(welcomed=True)
        self.apps = os.path.join(self.home.root, "apps")
        os.makedirs(self.apps)
        run("tar", "-xJf", ARCHIVE, "-C", self.apps)
        self.folder = os.path.join(self.apps, "velmor")
        self.released = tree(self.folder)
        shutil.copy(FIXTURE, os.path.join(self.folder, "velmor"))
        self.neighbour = os.path.join(self.apps, "neighbour.txt")
        with open(self.neighbour, "w", encoding="utf-8") as out:
            out.write("the user's own file")
        self.work = tempfile.mkdtemp(prefix="velmor-update-work-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.updates = Served(tls=True)
        self.addCleanup(self.updates.close)
        self.files = Served()
        self.addCleanup(self.files.close)
        os.environ["VELMOR_UPDATE_URL"] = self.updates.url("/velmor/update.json")

    def offer(self, secret_key):
        """Offers the release's archive, unchanged, as version NEW_VERSION."""
        signature_file = os.path.join(self.work, "package.minisig")
        run("minisign", "-S", "-s", secret_key, "-m", ARCHIVE, "-x", signature_file,
            "-t", "velmor " + NEW_VERSION)
        with open(signature_file, "rb") as source:
            signature = base64.b64encode(source.read()).decode()
        with open(ARCHIVE, "rb") as source:
            self.updates.routes["/pkg.tar.xz"] = source.read()
        entry = {"url": self.updates.url("/pkg.tar.xz"), "signature": signature}
        self.updates.routes["/velmor/update.json"] = json.dumps(
            {"version": NEW_VERSION, "platforms": {"linux-x86_64-tar": entry}}).encode()

    def start(self):
        program = Program(os.path.join(self.folder, "velmor"), self.home, DESKTOP.display)
        self.addCleanup(program.stop)
        window = wait_for("the window", lambda: DESKTOP.display.windows(), START_LIMIT)[0]
        wait_for_socket(self.home)
        return program, window

    def start_download(self, name):
        self.files.routes["/" + name] = b""
        reply = ask_socket(self.home, json.dumps(
            {"type": "add", "url": self.files.url("/" + name), "headers": {}}))[0]
        self.assertTrue(reply["ok"], reply)
        wait_for("the download to start", lambda: "/" + name in self.files.hits)
        return reply["id"]

    def update_button_ready(self, window):
        """Whether the banner shows its update button, enabled (full colour, not faded)."""
        shot = os.path.join(self.work, "banner.png")
        DESKTOP.display.screenshot(shot, window)
        x, y = UPDATE_BUTTON_EDGE
        # Channels as numbers, so that a capture taken before the page painted (one grey)
        # reads as well as a coloured one.
        channels = subprocess.run(
            ["convert", shot, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)] %[fx:int(255*p{{{x},{y}}}.g)]",
             "info:"], capture_output=True, text=True, check=True).stdout
        red, green = (int(v) for v in channels.split())
        if red < 60 and green > 100:
            shutil.copy(shot, os.path.join(BUILD, "tests", "program", "update-banner.png"))
            return True
        return False

    def click_update_now(self, window):
        """Clicks the banner's update button once the page has shown it."""
        wait_for("the update banner", lambda: self.update_button_ready(window), START_LIMIT)
        x, y = UPDATE_BUTTON
        DESKTOP.display.xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")

    def item(self, item_id):
        return next(i for i in self.home.downloads_list() if i["id"] == item_id)

    def test_a_package_signed_with_another_key_changes_nothing(self):
        other = os.path.join(self.work, "other")
        run("minisign", "-G", "-W", "-p", other + ".pub", "-s", other + ".key")
        self.offer(other + ".key")
        before = tree(self.folder)
        program, window = self.start()
        download = self.start_download("running.bin")
        self.click_update_now(window)
        wait_for("the package to be fetched", lambda: "/pkg.tar.xz" in self.updates.hits)
        # The page enables the button again once the update has been refused.
        wait_for("the refusal", lambda: self.update_button_ready(window))
        self.assertEqual(self.item(download)["status"], "paused")
        self.assertIsNone(program.process.poll(), program.errors())
        self.assertEqual(tree(self.folder), before)
        self.assertEqual(sorted(os.listdir(self.apps)), ["neighbour.txt", "velmor"])

    def test_the_update_swaps_the_folder_and_starts_the_new_program_at_its_path(self):
        self.offer(os.path.join(KEYS, "update.key"))
        program, window = self.start()
        download = self.start_download("running.bin")
        pid = program.process.pid
        old_children = children(pid)
        self.assertTrue(old_children)  # the web engine's processes
        self.click_update_now(window)
        path = os.path.join(self.folder, "velmor")

        def restarted():
            """Whether the process now runs the archive's velmor, from the folder's path."""
            try:
                running = os.stat(f"/proc/{pid}/exe")
                with open(f"/proc/{pid}/cmdline", "rb") as source:
                    command = source.read().split(b"\0")[0].decode()
            except OSError:
                return False
            placed = os.stat(path)
            return ((running.st_dev, running.st_ino) == (placed.st_dev, placed.st_ino)
                    and tree(self.folder) == self.released and command == path)

        wait_for("the archive's program at the folder's path", restarted, START_LIMIT)
        self.assertIsNone(program.process.poll(), program.errors())
        wait_for_socket(self.home)
        wait_for("the window again", lambda: DESKTOP.display.windows(), START_LIMIT)
        # The old program's web processes end and are reaped, not left as zombies.
        wait_for("the old web processes to be reaped",
                 lambda: not any(os.path.exists(f"/proc/{child}") for child in old_children))
        with open(self.neighbour, encoding="utf-8") as source:
            self.assertEqual(source.read(), "the user's own file")
        self.assertEqual(sorted(os.listdir(self.apps)), ["neighbour.txt", "velmor"])
        self.assertEqual(self.item(download)["status"], "paused")


# Where the banner's "update now" button sits in the 1060 × 700 window, and a point of its
# background near its edge.
UPDATE_BUTTON = (104, 664)
UPDATE_BUTTON_EDGE = (74, 656)

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

"""vlm-host started as a browser starts it, fed framed messages, with the real program under
Xvfb on a temporary home and its own D-Bus session (run this under dbus-run-session).

Usage: host_test.py <velmor> <vlm-host>
"""

import json
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import unittest

import harness
from harness import START_LIMIT, STEP_LIMIT, Desktop, FileServer, Home, Program, wait_for

VELMOR, VLM_HOST = sys.argv[1:3]
# A browser starts the host with the calling extension's origin as its only argument.
EXTENSION_ORIGIN = "chrome-extension://bkigpajbgnlcchniialcpdmfjkdehdnf/"
PING_REPLY = harness.PING_REPLY.encode()
# Not a multiple of any buffer size, and not text.
SERVED_BYTES = bytes((index * 7 + index // 251) % 256 for index in range(300_001))


def setUpModule():
    global DESKTOP
    DESKTOP = Desktop("velmor-host-logs-")


def tearDownModule():
    DESKTOP.close()


def frame(message):
    payload = json.dumps(message).encode()
    return len(payload).to_bytes(4, sys.byteorder) + payload


def split_frames(output):
    """The payloads of the frames that make up the whole output; fails on stray bytes."""
    payloads = []
    while output:
        if len(output) < 4:
            raise AssertionError(f"stray bytes after the frames: {output!r}")
        length = int.from_bytes(output[:4], sys.byteorder)
        if len(output) < 4 + length:
            raise AssertionError(f"a frame cut short: {output!r}")
        payloads.append(output[4:4 + length])
        output = output[4 + length:]
    return payloads


def run_host(host, home, *messages, limit=STEP_LIMIT):
    """Runs the host like a browser with one channel: the messages, then the end of input.
    Gives the payloads of the reply frames once the host has ended and its output has
    reached its end of file."""
    process = subprocess.Popen([host, EXTENSION_ORIGIN], env=home.environment(DESKTOP.display.name),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        output, errors = process.communicate(b"".join(frame(m) for m in messages), limit)
    except subprocess.TimeoutExpired:
        ended = process.poll() is not None
        process.kill()
        process.wait()
        process.stdout.close()
        process.stderr.close()
        raise AssertionError("the host ended but its output stayed open" if ended
                             else "the host did not end")
    if process.returncode != 0 or errors:
        raise AssertionError(f"host ended with {process.returncode}: {errors.decode()}")
    return split_frames(output)


def socket_peer(home):
    """The process serving the program's socket."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.connect(home.socket_path())
        credentials = connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED,
                                            struct.calcsize("3i"))
    return struct.unpack("3i", credentials)[0]


def programs_in_home(home):
    """The velmor processes whose HOME is the test's home; none of any other."""
    program = os.path.realpath(VELMOR)
    found = []
    for entry in os.listdir("/proc"):
        try:
            if not entry.isdigit() or os.readlink(f"/proc/{entry}/exe") != program:
                continue
            with open(f"/proc/{entry}/environ", "rb") as source:
                environment = source.read().split(b"\0")
        except OSError:
            continue
        if b"HOME=" + home.home.encode() in environment:
            found.append(int(entry))
    return found


def end_process(pid):
    """Kills a process that is not the test's child and waits until it has gone."""
    try:
        handle = os.pidfd_open(pid)
    except ProcessLookupError:
        return
    try:
        signal.pidfd_send_signal(handle, signal.SIGKILL)
        select.select([handle], [], [], STEP_LIMIT)
    except ProcessLookupError:
        pass
    finally:
        os.close(handle)


class Host(unittest.TestCase):
    def make_home(self):
        self.home = Home()
        self.addCleanup(self.home.remove)
        self.home.write_prefs()
        # Whatever the test, no program is left running in its home.
        self.addCleanup(lambda: [end_process(pid) for pid in programs_in_home(self.home)])

    def host_alone(self):
        """A copy of the host in a folder with no program beside it."""
        folder = os.path.join(self.home.root, "host-alone")
        os.makedirs(folder)
        return shutil.copy(VLM_HOST, os.path.join(folder, "vlm-host"))

    def start_program(self):
        self.program = Program(VELMOR, self.home, DESKTOP.display)
        self.addCleanup(self.program.stop)
        wait_for("the program's socket", self.answers_socket, START_LIMIT)

    def answers_socket(self):
        try:
            return socket_peer(self.home) == self.program.process.pid
        except OSError:
            return False

    def test_answers_ping(self):
        self.make_home()
        self.start_program()
        self.assertEqual(run_host(self.host_alone(), self.home, {"type": "ping"}), [PING_REPLY])

    def test_adds_a_browser_link_that_then_downloads(self):
        self.make_home()
        server = FileServer("file.bin", SERVED_BYTES)
        self.addCleanup(server.close)
        self.start_program()
        headers = {
            "User-Agent": "Mozilla/5.0 (X11; Linux x86_64) TestBrowser/1.0",
            "Accept": "*/*",
            "Cookie": "session=abc123; theme=dark",
            "Accept-Language": "ar,en;q=0.8",
            "Referer": server.url("/page.html"),
            "Sec-Fetch-Mode": "navigate",
            "Authorization": "Bearer not-for-the-list",
        }
        message = {"type": "add", "url": server.url(), "headers": headers}

        [reply] = run_host(self.host_alone(), self.home, message)

        answer = json.loads(reply)
        self.assertEqual(set(answer), {"id", "ok"})
        self.assertIs(answer["ok"], True)
        items = [item for item in self.home.downloads_list() if item["id"] == answer["id"]]
        self.assertEqual(len(items), 1)
        self.assertEqual(items[0]["url"], server.url())
        self.assertEqual(items[0]["source"], "browser")
        # The host hands the message on with its keys sorted.
        self.assertEqual(items[0]["headers"], [["Cookie", headers["Cookie"]],
                                               ["Referer", headers["Referer"]],
                                               ["User-Agent", headers["User-Agent"]]])

        done = wait_for("the download to finish", lambda: self.finished(answer["id"]))
        self.assertEqual(os.path.dirname(done["output"]), self.home.downloads)
        with open(done["output"], "rb") as arrived:
            self.assertEqual(arrived.read(), SERVED_BYTES)
        self.assertIn(headers["Cookie"], [request["headers"].get("cookie") for request in server.requests()])

    def finished(self, download):
        for item in self.home.downloads_list() or []:
            if item["id"] == download:
                self.assertNotEqual(item["status"], "error", item["error"])
                return item if item["status"] == "done" else None
        return None

    def test_starts_the_program_beside_it_and_lets_go_of_the_channel(self):
        self.make_home()
        folder = os.path.join(self.home.root, "installed")
        os.makedirs(folder)
        # The host finds its folder through its resolved path: a copy, the program a link.
        host = shutil.copy(VLM_HOST, os.path.join(folder, "vlm-host"))
        beside = os.path.join(folder, "velmor")
        os.symlink(os.path.realpath(VELMOR), beside)

        # The host's own deadline bounds the wait: a reply after it would be a refusal.
        self.assertEqual(run_host(host, self.home, {"type": "ping"}, limit=START_LIMIT),
                         [PING_REPLY])

        started = socket_peer(self.home)
        self.assertEqual(programs_in_home(self.home), [started])
        with open(f"/proc/{started}/cmdline", "rb") as source:
            self.assertEqual(source.read().split(b"\0")[0], beside.encode())
        self.assertEqual(os.getsid(started), started)
        for channel in range(3):
            self.assertEqual(os.readlink(f"/proc/{started}/fd/{channel}"), os.devnull)
        # Outliving the host, it serves the next channel's messages itself.
        self.assertEqual(run_host(self.host_alone(), self.home, {"type": "ping"}), [PING_REPLY])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

"""What the program tests share: Xvfb, a fake notification service, a temporary home
and the program started in it."""

import ctypes
import http.server
import json
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time

TITLE = "Velmor — مدير التحميل"
# The build's version, given by the test's definition.
VERSION = os.environ["VELMOR_VERSION"]
PING_REPLY = '{"app":"Velmor","ok":true,"version":"%s"}' % VERSION
# Generous: the web engine starts slowly on a loaded machine.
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


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint32)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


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
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                       ctypes.c_ulong, ctypes.c_int]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.libc = ctypes.CDLL(None)
        self.display = self.x11.XOpenDisplay(self.name.encode())
        assert self.display, "cannot open the Xvfb display"

    def close(self):
        self.server.terminate()
        self.server.wait()

    def xdotool(self, *args):
        # A window that goes away while xdotool walks the tree makes it fail with an X
        # error (GTK makes and drops helper windows); ask again then.
        for _ in range(5):
            result = subprocess.run(["xdotool", *args],
                                    env={**os.environ, "DISPLAY": self.name},
                                    capture_output=True, text=True)
            if result.returncode == 0:
                return result.stdout.split("\n")
            if not result.stderr:
                return []
        raise AssertionError(f"xdotool {' '.join(args)}: {result.stderr}")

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

    def pixels(self, window, width, height):
        """The window's pixels straight from the X server, cheaply enough to sample an
        animation: 32-bit words, row after row (the row's length in words, the words), or
        None while the window cannot be read."""
        image = self.x11.XGetImage(self.display, int(window), 0, 0, width, height,
                                   0xFFFFFFFF, 2)
        self.x11.XSync(self.display, 1)
        if not image:
            return None
        stride = image.contents.bytes_per_line // 4
        data = image.contents.data
        words = ctypes.string_at(data, stride * 4 * height)
        self.libc.free(ctypes.cast(data, ctypes.c_void_p))
        self.libc.free(image)
        return stride, memoryview(words).cast("I")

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

    def click(self, window, x, y):
        """A left click at a point of the window, which also takes the keyboard focus; the
        pointer then rests in the window's corner, where it shows no tooltip."""
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")
        self.xdotool("mousemove", "--window", window, "0", "0")

    def keys(self, *keys):
        """Key presses, as typed, into the window that has the focus."""
        self.xdotool("key", *keys)

    def clipboard(self):
        """The text on the clipboard, or "" when it holds none."""
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-display", self.name],
                                capture_output=True)
        return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else ""

    def screenshot(self, path, window="root"):
        subprocess.run(["import", "-display", self.name, "-window", window, path], check=True)

    def painted_screenshot(self, window, path, limit=START_LIMIT, showing=None):
        """Keeps a capture of the window once its page has painted: the web engine draws
        some seconds after the window maps (or the page changes), so wait until the capture
        has more than one colour, two captures in a row hold the same pixels and, when
        given, `showing` holds for the capture's path."""
        previous = []

        def settled():
            self.screenshot(path, window)
            colours, pixels = subprocess.run(
                ["identify", "-format", "%k %#", path], capture_output=True, text=True,
                check=True).stdout.split()
            steady = int(colours) > 1 and previous == [pixels]
            previous[:] = [pixels]
            return steady and (showing is None or showing(path))

        wait_for("the page to paint", settled, limit)

    @staticmethod
    def dark_pixels(path):
        """How many pixels of a capture are dark: text, mostly."""
        count = subprocess.run(
            ["convert", path, "-colorspace", "gray", "-threshold", "40%", "-format",
             "%[fx:(1-mean)*w*h]", "info:"], capture_output=True, text=True, check=True).stdout
        return round(float(count))


class Notifications:
    """A fake org.freedesktop.Notifications on the session bus, logging every call."""

    def __init__(self, folder):
        self.log = os.path.join(folder, "notifications.log")
        self.service = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--session", "-l", self.log,
             "-t", "notification_daemon"], stdout=subprocess.DEVNULL)
        try:
            import dbus
            bus = dbus.SessionBus()
            wait_for("the notification service",
                     lambda: bus.name_has_owner("org.freedesktop.Notifications"))
        except BaseException:
            self.close()
            raise

    def close(self):
        self.service.terminate()
        self.service.wait()

    def shown(self, text):
        if not os.path.exists(self.log):
            return 0
        with open(self.log, encoding="utf-8") as log:
            return sum(1 for line in log if " Notify " in line and text in line)


class Desktop:
    """Xvfb and the fake notification service, shared by the tests of one module."""

    def __init__(self, logs_prefix):
        self.logs = tempfile.mkdtemp(prefix=logs_prefix)
        self.display = XDisplay()
        try:
            self.notifications = Notifications(self.logs)
        except BaseException:
            # Nothing may outlive a failed start: a left Xvfb keeps the runner's output open.
            self.display.close()
            raise

    def close(self):
        self.notifications.close()
        self.display.close()
        shutil.rmtree(self.logs, ignore_errors=True)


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
        # What the program would fetch from the maker's site goes to a closed local port, so
        # no test reaches beyond this machine; the tests' own servers are on 127.0.0.1.
        env.update(https_proxy="http://127.0.0.1:9", no_proxy="127.0.0.1,localhost")
        # The session bus starts the accessibility bus on demand; on a loaded machine that
        # start can time out, and GTK's warning about it would read as the program's error.
        env.update(NO_AT_BRIDGE="1")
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

    def socket_path(self):
        return os.path.join(self.runtime, "velmor-bridge")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Program:
    def __init__(self, program, home, display, extra_environment=None):
        self.stderr = open(os.path.join(home.root, "stderr.txt"), "w+", encoding="utf-8")
        environment = home.environment(display.name)
        environment.update(extra_environment or {})
        self.process = subprocess.Popen([program], env=environment,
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


def exchange_lines(home, *lines, limit=STEP_LIMIT):
    """Sends request lines over the program's socket and returns the reply lines as sent."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.settimeout(limit)
        connection.connect(home.socket_path())
        connection.sendall("".join(line + "\n" for line in lines).encode())
        received = b""
        while received.count(b"\n") < len(lines):
            chunk = connection.recv(65536)
            if not chunk:
                break
            received += chunk
    return received.decode().splitlines()


def ask_socket(home, *lines, limit=STEP_LIMIT):
    """Sends request lines over the program's socket and returns one parsed reply per line."""
    return [json.loads(line) for line in exchange_lines(home, *lines, limit=limit)]


def wait_for_socket(home, limit=START_LIMIT):
    """Waits until the program's socket service answers a ping."""

    def answers():
        try:
            return ask_socket(home, '{"type":"ping"}')
        except OSError:
            return None

    return wait_for("the socket service", answers, limit)


class FileServer:
    """Serves one payload at /<name> on 127.0.0.1 (404 elsewhere) and notes each request:
    when it came, its headers, their names in lower case, and whether its answer has ended
    (sent whole, or cut off by the client). With a certificate and its key it speaks HTTPS.
    With `hold_after`, a body stops after that many bytes until the server closes, so its
    download keeps running."""

    def __init__(self, name, payload, certificate=None, hold_after=None):
        self.path = "/" + name
        self.payload = payload
        self.lock = threading.Lock()
        self.noted = []
        self.released = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_HEAD(self):
                self.answer(with_body=False)

            def do_GET(self):
                self.answer(with_body=True)

            def answer(self, with_body):
                headers = {key.lower(): value for key, value in self.headers.items()}
                noted = {"at": time.time(), "headers": headers, "ended": False}
                with server.lock:
                    server.noted.append(noted)
                if self.path != server.path:
                    self.send_error(404)
                    return
                payload = server.payload
                try:
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Content-Length", str(len(payload)))
                    self.end_headers()
                    if with_body and hold_after is None:
                        self.wfile.write(payload)
                        self.wfile.flush()
                    elif with_body:
                        self.wfile.write(payload[:hold_after])
                        self.wfile.flush()
                        server.released.wait()
                finally:
                    with server.lock:
                        noted["ended"] = True

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.scheme = "http"
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*certificate)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
            self.scheme = "https"
        self.thread = threading.Thread(target=self.server.serve_forever)
        self.thread.start()

    def url(self, path=None):
        return f"{self.scheme}://127.0.0.1:{self.server.server_address[1]}{path or self.path}"

    def requests(self):
        with self.lock:
            return list(self.noted)

    def close(self):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()

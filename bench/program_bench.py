#!/usr/bin/python3
"""The desktop program's own cost, under Xvfb, against a bare WebKitGTK window and aria2c.

Usage: program_bench.py --velmor [LABEL=]PATH [--velmor ...] --bare PATH [--runs N]
                        [--smoke] [--report FILE]

Every velmor given is measured in the same run, in turn (A B A B ...), so builds compare
on one machine at one load. Runs itself again under dbus-run-session when no session bus
is there. Needs Xvfb, xdotool, nginx and (unless --smoke) aria2c.
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

os.environ.setdefault("VELMOR_VERSION", "bench")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "program"))
from harness import Home, XDisplay, wait_for  # noqa: E402

KIB = 1024
MIB = 1024 * KIB
SMALL_SIZE = 256 * KIB
# Each throttled download gets this much per second from nginx, for longer than a run.
SLOW_RATE = "64k"
SLOW_SIZE = 16 * MIB
PAINT_POLL = 0.02


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velmor", action="append", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--runs", type=int)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--report")
    parser.add_argument("--screenshots", help="a folder for each program's idle window")
    args = parser.parse_args()
    args.programs = []
    for given in args.velmor:
        label, _, path = given.rpartition("=")
        args.programs.append((label or "velmor", path))
    args.runs = args.runs or (1 if args.smoke else 3)
    args.downloads = 4 if args.smoke else 32
    args.cpu_seconds = 3 if args.smoke else 30
    args.small = 20 if args.smoke else 200
    return args


# --- the process tree -----------------------------------------------------------------------

def children_of():
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        tree.setdefault(int(fields[1]), []).append(int(entry))
    return tree


def tree_of(pid):
    tree, found, todo = children_of(), [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(tree.get(current, []))
    return found


def pss_mib(pid):
    total = 0
    for member in tree_of(pid):
        try:
            with open(f"/proc/{member}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / KIB


def cpu_ticks(pid, members=None):
    total = 0
    for member in members if members is not None else tree_of(pid):
        try:
            with open(f"/proc/{member}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total


def cpu_percent(pid, seconds):
    """Shares of one core that the tree, and the program's own process, used over
    `seconds`."""
    before, own_before, started = cpu_ticks(pid), cpu_ticks(pid, [pid]), time.monotonic()
    time.sleep(seconds)
    elapsed = (time.monotonic() - started) * os.sysconf("SC_CLK_TCK") / 100
    return ((cpu_ticks(pid) - before) / elapsed, (cpu_ticks(pid, [pid]) - own_before) / elapsed)


# --- the screen -----------------------------------------------------------------------------

class Screen:
    """Counts a window's colours, cheaply enough to poll."""

    def __init__(self, display):
        self.display = display

    def colours(self, window, width, height):
        """The number of colours on a grid over the window; 0 while it cannot be read."""
        read = self.display.pixels(window, width, height)
        if read is None:
            return 0
        stride, words = read
        return len({words[y * stride + x] & 0xFFFFFF for y in range(0, height, 7)
                    for x in range(0, width, 5)})


def time_to_paint(display, screen, command, env, title, limit=120):
    """Seconds from exec to the first frame with the page drawn, and the process."""
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = started + limit
    window = None
    while time.monotonic() < deadline:
        if window is None:
            found = [w for w in display.xdotool("search", "--onlyvisible", "--name", title) if w]
            window = found[0] if found else None
        # The page drawn: text and colours, where a blank view has one or two.
        if window is not None and screen.colours(window, 1060, 700) >= 12:
            return time.monotonic() - started, process, window
        time.sleep(PAINT_POLL)
    process.kill()
    raise AssertionError(f"{command[0]} did not paint within {limit} s")


# --- nginx ----------------------------------------------------------------------------------

class Nginx:
    def __init__(self, work, count_slow, count_small):
        self.work = work
        self.www = os.path.join(work, "www")
        os.makedirs(os.path.join(self.www, "small"))
        os.makedirs(os.path.join(self.www, "slow"))
        for index in range(count_small):
            with open(os.path.join(self.www, "small", f"f{index:03}.bin"), "wb") as out:
                out.write(os.urandom(SMALL_SIZE))
        for index in range(count_slow):
            with open(os.path.join(self.www, "slow", f"s{index:02}.bin"), "wb") as out:
                out.truncate(SLOW_SIZE)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        conf = os.path.join(work, "nginx.conf")
        user = "user root;" if os.getuid() == 0 else ""
        with open(conf, "w") as out:
            out.write(f"""{user}
worker_processes 2; daemon on; pid {work}/nginx.pid; error_log {work}/nginx.err warn;
events {{ worker_connections 1024; }}
http {{
    default_type application/octet-stream; access_log off; sendfile on;
    client_body_temp_path {work}/b; proxy_temp_path {work}/p; fastcgi_temp_path {work}/f;
    uwsgi_temp_path {work}/u; scgi_temp_path {work}/s;
    server {{ listen 127.0.0.1:{self.port}; root {self.www};
             location /slow/ {{ limit_rate {SLOW_RATE}; }} }}
}}
""")
        subprocess.run(["nginx", "-q", "-e", f"{work}/nginx.err", "-c", conf], check=True)

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{path}"

    def close(self):
        with open(os.path.join(self.work, "nginx.pid")) as pid_file:
            pid = int(pid_file.read())
        os.kill(pid, 15)
        wait_for("nginx to stop", lambda: not os.path.exists(f"/proc/{pid}"))


# --- one program ----------------------------------------------------------------------------

def socket_lines(home, lines, limit=120):
    """Sends each line after the reply to the one before; gives the replies."""
    replies = []
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.settimeout(limit)
        connection.connect(home.socket_path())
        reader = connection.makefile("rb")
        for line in lines:
            connection.sendall(line.encode() + b"\n")
            replies.append(json.loads(reader.readline()))
    return replies


def add_line(url):
    return json.dumps({"type": "add", "url": url})


def statuses(home):
    return [item["status"] for item in home.downloads_list() or []]


class Run:
    """One start of a velmor with a fresh home."""

    def __init__(self, display, screen, program, **prefs):
        self.home = Home()
        self.home.write_prefs(close_to_tray=True, tray_hint_shown=True, welcomed=True, **prefs)
        env = self.home.environment(display.name)
        self.paint, self.process, self.window = time_to_paint(
            display, screen, [program], env, "^Velmor")
        wait_for("the socket", lambda: os.path.exists(self.home.socket_path()), 120)

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.home.remove()


def measure_startup_and_load(args, display, screen, nginx, label, program, results):
    run = Run(display, screen, program, max_active=args.downloads, connections=1)
    try:
        results["paint"].append(run.paint)
        time.sleep(5)
        results["pss_idle"].append(pss_mib(run.process.pid))
        if args.screenshots:
            display.screenshot(os.path.join(args.screenshots, f"{label}.png"), run.window)
        socket_lines(run.home, [add_line(nginx.url(f"slow/s{i:02}.bin"))
                                for i in range(args.downloads)])
        wait_for("every download to run",
                 lambda: statuses(run.home).count("downloading") == args.downloads, 120)
        time.sleep(3)
        results["pss_busy"].append(pss_mib(run.process.pid))
        for key in ["cpu_shown", "cpu_hidden"]:
            if key == "cpu_hidden":
                display.ask_to_close(run.window)
                wait_for("the window to hide", lambda: not display.windows())
                time.sleep(2)
            whole, own = cpu_percent(run.process.pid, args.cpu_seconds)
            results[key].append(whole)
            results[key + "_web"].append(whole - own)
    finally:
        run.close()


def measure_small_files(args, display, screen, nginx, program, results):
    run = Run(display, screen, program, max_active=8, connections=1)
    try:
        urls = [nginx.url(f"small/f{i:03}.bin") for i in range(args.small)]
        started = time.monotonic()
        replies = socket_lines(run.home, [add_line(url) for url in urls])
        added = time.monotonic() - started
        assert all(reply.get("ok") for reply in replies), replies
        wait_for("every small file", lambda: statuses(run.home).count("done") == args.small, 600)
        results["small_add_ms"].append(1000 * added / args.small)
        results["small_ms"].append(1000 * (time.monotonic() - started) / args.small)
    finally:
        run.close()


def measure_bare(args, display, screen, bare, results):
    env = Home().environment(display.name)
    paint, process, _ = time_to_paint(display, screen, [bare], env, "^bare-webkit")
    try:
        results["paint"].append(paint)
        time.sleep(5)
        results["pss_idle"].append(pss_mib(process.pid))
    finally:
        process.terminate()
        process.wait()
        shutil.rmtree(os.path.dirname(env["HOME"]), ignore_errors=True)


def aria2c_listing(work, urls):
    listing = os.path.join(work, "aria2c.txt")
    with open(listing, "w") as out:
        out.writelines(url + "\n" for url in urls)
    target = os.path.join(work, "aria2c-out")
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    return listing, target


def measure_aria2c_load(args, nginx, work, results):
    """The same throttled downloads in a download tool without a window: what they cost."""
    listing, target = aria2c_listing(
        work, [nginx.url(f"slow/s{i:02}.bin") for i in range(args.downloads)])
    process = subprocess.Popen(["aria2c", "-q", f"-j{args.downloads}", "-x1", "-d", target,
                                "-i", listing], stdin=subprocess.DEVNULL)
    try:
        time.sleep(5)
        results["pss_busy"].append(pss_mib(process.pid))
        results["cpu_hidden"].append(cpu_percent(process.pid, args.cpu_seconds)[0])
    finally:
        process.terminate()
        process.wait()


def measure_aria2c_small_files(args, nginx, work, results):
    listing, target = aria2c_listing(
        work, [nginx.url(f"small/f{i:03}.bin") for i in range(args.small)])
    started = time.monotonic()
    subprocess.run(["aria2c", "-q", "-j8", "-d", target, "-i", listing], check=True)
    results["small_ms"].append(1000 * (time.monotonic() - started) / args.small)


# --- report ---------------------------------------------------------------------------------

ROWS = [("paint", "exec → page painted, s", 2), ("pss_idle", "PSS idle, MiB", 0),
        ("pss_busy", "PSS, {n} throttled downloads, MiB", 0),
        ("cpu_shown", "CPU, {n} downloads, window shown, % of a core", 1),
        ("cpu_shown_web", "… of which WebKit's processes", 1),
        ("cpu_hidden", "CPU, {n} downloads, window hidden, % of a core", 1),
        ("cpu_hidden_web", "… of which WebKit's processes", 1),
        ("small_add_ms", "{s} small files: add over one connection, ms per file", 1),
        ("small_ms", "{s} small files: added and downloaded, ms per file", 1)]


def cell(samples, digits):
    if not samples:
        return ""
    median = statistics.median(samples)
    return (f"{median:.{digits}f} ({min(samples):.{digits}f}–{max(samples):.{digits}f})"
            if len(samples) > 1 else f"{median:.{digits}f}")


def ratio(results, a, b, key):
    if a not in results or b not in results or not results[a][key] or not results[b][key]:
        return None
    return statistics.median(results[a][key]) / statistics.median(results[b][key])


def report(args, results):
    tools = list(results)
    lines = [f"Runs: {args.runs}, alternating. {os.cpu_count()} CPUs, {os.uname().release}.", "",
             "| What | " + " | ".join(tools) + " |", "| --- |" + " --- |" * len(tools)]
    for key, label, digits in ROWS:
        text = label.format(n=args.downloads, s=args.small)
        lines.append(f"| {text} | " + " | ".join(cell(results[t][key], digits) for t in tools)
                     + " |")
    lines += ["", "Ratios of medians:", ""]
    for label, _ in args.programs:
        for key, against, goal in [("paint", "bare-webkit", "≤ 1.2"),
                                   ("small_ms", "aria2c", "≤ 1")]:
            value = ratio(results, label, against, key)
            if value is not None:
                lines.append(f"- {label} {key} / {against}: {value:.2f} (goal {goal})")
    if len(args.programs) > 1:
        first = args.programs[0][0]
        for label, _ in args.programs[1:]:
            for key, _, _ in ROWS:
                value = ratio(results, label, first, key)
                if value is not None:
                    lines.append(f"- {key}, {label} / {first}: {value:.2f}")
    text = "\n".join(lines) + "\n"
    print(text)
    if args.report:
        with open(args.report, "w") as out:
            out.write(text)


def main():
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])
    args = parse_args()
    work = tempfile.mkdtemp(prefix="velmor-program-bench-", dir=os.environ.get("BENCH_WORK_DIR"))
    display = XDisplay()
    screen = Screen(display)
    nginx = None
    results = {label: {key: [] for key, _, _ in ROWS} for label, _ in args.programs}
    results["bare-webkit"] = {key: [] for key, _, _ in ROWS}
    with_aria2c = not args.smoke and shutil.which("aria2c")
    if with_aria2c:
        results["aria2c"] = {key: [] for key, _, _ in ROWS}
    try:
        nginx = Nginx(work, args.downloads, args.small)
        for run in range(args.runs):
            print(f"run {run + 1}: bare-webkit", file=sys.stderr)
            measure_bare(args, display, screen, args.bare, results["bare-webkit"])
            for label, program in args.programs:
                print(f"run {run + 1}: {label}", file=sys.stderr)
                measure_startup_and_load(args, display, screen, nginx, label, program,
                                         results[label])
                measure_small_files(args, display, screen, nginx, program, results[label])
            if with_aria2c:
                measure_aria2c_load(args, nginx, work, results["aria2c"])
                measure_aria2c_small_files(args, nginx, work, results["aria2c"])
        report(args, results)
    finally:
        if nginx:
            nginx.close()
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

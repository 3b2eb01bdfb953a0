"""The daily schedule in the real program under Xvfb: a download scheduled for the next
minute of local time starts in its window, and the end of the batch reaches the page.
Run under dbus-run-session.

Usage: schedule_test.py <velmor showing the test page>
"""

import datetime
import json
import os
import sys
import time
import unittest
import urllib.parse

from harness import STEP_LIMIT, Desktop, FileServer, Home, Program, wait_for, wait_for_socket

FIXTURE_VELMOR = sys.argv[1]
# A zone that is not UTC and not a whole hour off it, so that only local wall time starts
# the batch at the right minute.
TIME_ZONE = "<+0330>-03:30"
# The runner looks at the clock every 15 s; the first look comes 15 s after it starts.
TICK = 15
# Time for the program to come up, and its runner to look at the clock, before the start.
LEAD = 35
PAYLOAD = os.urandom(384 * 1024)
FILE_NAME = "nightly.bin"
STARTED_NOTICE = "بدأت دفعة الجدولة: {} تحميل"
FINISHED_NOTICE = "انتهت تحميلات الجدولة"
COMPLETED_TITLE = "اكتمل التحميل"


def next_start_minute():
    """The first whole minute of local time at least LEAD seconds ahead; across midnight the
    date moves on with it."""
    soon = datetime.datetime.now() + datetime.timedelta(seconds=LEAD + 59)
    return soon.replace(second=0, microsecond=0)


def clock(moment):
    return moment.strftime("%H:%M")


class Schedule(unittest.TestCase):
    def setUp(self):
        os.environ["TZ"] = TIME_ZONE
        time.tzset()
        desktop = Desktop("velmor-schedule-logs-")
        self.addCleanup(desktop.close)
        self.display, self.notifications = desktop.display, desktop.notifications
        self.server = FileServer(FILE_NAME, PAYLOAD)
        self.addCleanup(self.server.close)
        self.home = Home()
        self.addCleanup(self.home.remove)

    def test_a_download_scheduled_for_the_next_minute_runs_in_its_window(self):
        start = next_start_minute()
        stop = start + datetime.timedelta(minutes=5)
        self.home.write_prefs(schedule={"enabled": True, "start": clock(start),
                                        "stop": clock(stop), "days": [True] * 7,
                                        "after": "none"})
        self.write_scheduled_download()

        self.program = Program(FIXTURE_VELMOR, self.home, self.display)
        self.addCleanup(self.program.stop)
        wait_for_socket(self.home)
        self.assertEqual(self.our_item()["status"], "scheduled")

        until_start = start.timestamp() - time.time()
        first_request = wait_for("the scheduled download's request", self.arrival_times,
                                 until_start + TICK + STEP_LIMIT)[0]
        self.assertGreaterEqual(first_request, start.timestamp(), "started before its minute")
        self.assertLess(first_request, start.timestamp() + 10 * 60, "started after its window")

        notices = wait_for("the end notice on the page", self.page_notices)
        listed = self.home.downloads_list()
        ours = next(item for item in listed if item["id"] == 1)
        self.assertEqual(ours["status"], "done")
        self.assertEqual(ours["done"], len(PAYLOAD))
        with open(os.path.join(self.home.downloads, FILE_NAME), "rb") as saved:
            self.assertEqual(saved.read(), PAYLOAD)
        # The page's own reports that were waiting joined the batch, and failed on the
        # closed port they name.
        moved = [item for item in listed if item["status"] != "scheduled"]
        self.assertTrue(all(item["status"] == "error" for item in moved if item is not ours))
        texts = [text for text, _ in notices]
        started = STARTED_NOTICE.format(len(moved))
        if self.page_report("replies")["status"] == "scheduled":
            # The page came up after the batch started and may have missed its notice.
            self.assertIn(texts, ([FINISHED_NOTICE], [started, FINISHED_NOTICE]))
        else:
            self.assertEqual(texts, [started, FINISHED_NOTICE])
        wait_for("the completion notice on the desktop",
                 lambda: self.notifications.shown(COMPLETED_TITLE) == 1)
        self.assertEqual(self.notifications.shown(FILE_NAME), 1)
        self.assertIsNone(self.program.process.poll(), self.program.errors())
        print(f"start {clock(start)} {TIME_ZONE}: request at {self.local(first_request)}, "
              f"notices {[(text, self.local(at)) for text, at in notices]}", file=sys.stderr)

    def arrival_times(self):
        return [request["at"] for request in self.server.requests()]

    def write_scheduled_download(self):
        item = {"id": 1, "url": self.server.url(), "dir": self.home.downloads,
                "status": "scheduled", "done": 0, "connections": 1,
                "added_at": int(time.time()), "source": "app"}
        with open(os.path.join(self.home.data, "downloads.json"), "w", encoding="utf-8") as out:
            json.dump([item], out)

    def our_item(self):
        return next(item for item in self.home.downloads_list() if item["id"] == 1)

    def page_reports(self, name):
        """The page's reports of one name, oldest first, with the items that carry them."""
        found = []
        for item in sorted(self.home.downloads_list() or [], key=lambda item: item["id"]):
            parts = urllib.parse.urlsplit(item["url"])
            if parts.path == "/" + name:
                found.append((json.loads(urllib.parse.unquote(parts.query)), item))
        return found

    def page_report(self, name):
        return self.page_reports(name)[0][1]

    def page_notices(self):
        """The texts of the page's `notice` events with the times it reported them, once the
        end notice is among them and the page has made its first report."""
        notices = [(report["text"], item["added_at"]) for report, item in
                   self.page_reports("notice")]
        ended = FINISHED_NOTICE in [text for text, _ in notices]
        return notices if ended and self.page_reports("replies") else None

    @staticmethod
    def local(seconds):
        return datetime.datetime.fromtimestamp(seconds).strftime("%H:%M:%S")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

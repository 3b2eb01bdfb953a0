"""The notices that the build writes for the page match the programs as built.

Usage: licenses_test.py <licenses.txt> <make-licenses> <velmor> <vlm-host> <header>...
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

LICENSES, MAKE_LICENSES, VELMOR, HOST = sys.argv[1:5]
HEADERS = sys.argv[5:]


def read(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


def needed(binary):
    dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True,
                             check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)


class Notices(unittest.TestCase):
    def setUp(self):
        self.text = read(LICENSES)
        self.index = self.text.split("=" * 78)[0]

    def test_written_from_the_built_programs_themselves(self):
        # The build reads velmor's libraries from a copy linked without its page.
        with tempfile.TemporaryDirectory() as folder:
            again = os.path.join(folder, "licenses.txt")
            subprocess.run([MAKE_LICENSES, again, VELMOR, HOST, *HEADERS], check=True)
            self.assertEqual(read(again), self.text)

    def test_every_linked_library_and_compiled_in_header_is_listed(self):
        listed = set(re.findall(r"[:,] (\S+?)(?=,|$)", self.index, re.MULTILINE))
        for program in (VELMOR, HOST):
            for library in needed(program):
                self.assertIn(library, listed, program)
        for header in HEADERS:
            self.assertIn(header, listed)
        for package in ("libc6", "libsoup-3.0-0", "libgdk-pixbuf-2.0-0", "libcurl4",
                        "libwebkit2gtk-4.1-0", "nlohmann-json3-dev"):
            self.assertRegex(self.index, rf"\n  {re.escape(package)} \S+: ")
            self.assertIn(f"\nDebian package {package}\n", self.text)

    def test_the_common_licences_pointed_to_are_given_whole(self):
        pointed = set(re.findall(r"/usr/share/common-licenses/([A-Za-z0-9+.-]*[A-Za-z0-9+])",
                                 self.text))
        pointed = {name for name in pointed
                   if os.path.isfile(f"/usr/share/common-licenses/{name}")}
        self.assertTrue({"GPL-2", "LGPL-2.1"} <= pointed, pointed)
        for name in pointed:
            self.assertIn(read(f"/usr/share/common-licenses/{name}").rstrip(), self.text, name)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

#!/usr/bin/env python3
"""tirvo-pack verify and find-in-zip: exit codes and output, on fixtures made by
the real zip tools. Usage: tool_test.py TOOL [--wine] (--wine runs the Windows
build under the bench's Wine)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from package_fixtures import FolderCase, fnv1a32, info_zip, make_package, python_zip, run_tool  # noqa: E402
import signing  # noqa: E402

TOOL = None
WINE = False


def tool(*args):
    return run_tool(TOOL, args, WINE)


PAYLOAD = signing.minimal_pe()
SOUND = make_package("Étape/2:final.exe".encode(), PAYLOAD)
VERIFY_LINES = ("name: Étape_2_final.exe\nsize: %d\nhash: 0x%08x\nsigned by: nobody (the installer is not signed)\n"
                % (len(PAYLOAD), fnv1a32(PAYLOAD)))
DAMAGED = SOUND[:-1] + b"?"


class ToolTest(FolderCase):
    def assertFails(self, result, code, reason):
        status, out, err = result
        self.assertEqual(status, code, (out, err))
        self.assertEqual(out, "")
        self.assertIn(reason, err)
        self.assertEqual(err.count("\n"), 1, err)

    def test_verify(self):
        self.assertEqual(tool("verify", self.path("ok.pak", SOUND)), (0, VERIFY_LINES, ""))
        empty_name = make_package(b"\0", b"MZ!")
        self.assertEqual(tool("verify", self.path("default.pak", empty_name))[1],
                         "name: Installer Tirvo.exe\nsize: 3\nhash: 0x%08x\nsigned by: nobody (the installer is not signed)\n"
                         % fnv1a32(b"MZ!"))
        self.assertFails(tool("verify", self.path("bad.pak", DAMAGED)), 1, "hash")
        self.assertFails(tool("verify", self.path("short.pak", SOUND[:29])), 1, "30 bytes")
        self.assertFails(tool("verify", self.path("zm.pak", make_package(b"Setup.exe", b"ZM" + PAYLOAD[2:]))), 1, "MZ")
        # A file given in the package's place is named for what it is.
        self.assertFails(tool("verify", self.path("setup.exe", PAYLOAD)), 1,
                         "a program, not a package (tirvo-pack pack makes a package from it)")
        python_zip(self.path("Tirvo.zip"), {"Tirvo.pak": SOUND})
        self.assertFails(tool("verify", self.path("Tirvo.zip")), 1,
                         "a zip, not a package (tirvo-pack find-in-zip checks the package in it)")

    def test_verify_warns_of_what_the_launcher_cannot_start(self):
        # The launcher accepts these packages and then fails: the verdict stays
        # its own, and one warning says why the run will fail.
        for name, payload, warning in [
                (b"Tirvo Pro", PAYLOAD, 'warning: the installer\'s name "Tirvo Pro" does not end in .exe'),
                (b"setup.msi", PAYLOAD, 'add .exe, as in tirvo-pack pack --name "setup.msi.exe"'),
                (b"Setup.exe", b"MZ", "warning: the installer is not a Windows program: no PE header"),
                (b"Setup.exe", signing.with_header_field(PAYLOAD, "characteristics", 0x2022),
                 "warning: the installer is a DLL, not a program"),
                (b"Setup.exe", signing.with_header_field(PAYLOAD, "machine", 0xAA64),
                 "warning: the installer is a program for ARM64: it runs on ARM64 Windows only")]:
            with self.subTest(name=name, payload=payload[:2]):
                status, out, err = tool("verify", self.path("odd.pak", make_package(name, payload)))
                self.assertEqual(status, 0, err)
                self.assertEqual(len(out.splitlines()), 4, out)
                self.assertIn(warning, err)
                self.assertEqual(err.count("\n"), 1, err)

    def test_verify_unreadable(self):
        self.assertFails(tool("verify", self.path("missing.pak")), 2, "cannot be opened")
        self.assertFails(tool("verify", self.path("zero.pak", b"")), 2, "empty")
        large = self.path("large.pak")
        with open(large, "wb") as out:
            out.truncate(0x20000000)  # sparse
        self.assertFails(tool("verify", large), 2, "larger than")

    def test_usage(self):
        for command in ("verify", "find-in-zip"):
            status, out, _ = tool(command, "--help")
            self.assertEqual(status, 0)
            self.assertIn("usage: tirvo-pack " + command, out)
            # The one error and where the help is, as GNU tools say it.
            for args in ([], ["a", "b"], ["--bogus"]):
                with self.subTest(command=command, args=args):
                    status, out, err = tool(command, *args)
                    self.assertEqual((status, out), (2, ""))
                    self.assertEqual(err.splitlines()[1:], ["Try 'tirvo-pack %s --help'." % command], err)

    def test_find_in_zip(self):
        stored = self.path("stored.zip")
        info_zip(stored, {"readme.txt": b"hi", "setup/TIRVO.PAK": SOUND})
        expected = "entry: setup/TIRVO.PAK\nentry size: %d\n" % len(SOUND) + VERIFY_LINES
        self.assertEqual(tool("find-in-zip", stored), (0, expected, ""))

        comment = self.path("comment.zip")
        python_zip(comment, {"Tirvo.pak": SOUND}, comment=b"c" * 65535)
        self.assertEqual(tool("find-in-zip", comment)[0:2], (0, "entry: Tirvo.pak\nentry size: %d\n" % len(SOUND) + VERIFY_LINES))

        damaged = self.path("damaged.zip")
        info_zip(damaged, {"Tirvo.pak": DAMAGED})
        status, out, err = tool("find-in-zip", damaged)
        self.assertEqual((status, out), (1, "entry: Tirvo.pak\nentry size: %d\n" % len(DAMAGED)))
        self.assertIn("hash", err)

    def test_find_in_zip_without_package(self):
        deflated = self.path("deflated.zip")
        info_zip(deflated, {"Tirvo.pak": SOUND + b"a" * 4000}, level="-9")
        self.assertFails(tool("find-in-zip", deflated), 3, "compressed")
        other = self.path("other.zip")
        info_zip(other, {"xTirvo.pak": SOUND})
        self.assertFails(tool("find-in-zip", other), 3, "no entry named Tirvo.pak")
        # Not a zip at all: said first, the missing record after, and what it is instead.
        for name, data, said in [("junk.zip", b"x" * 100, ": not a zip file: no end of central directory record"),
                                 ("tiny.zip", b"PK", ": not a zip file: shorter than 22 bytes"),
                                 ("Tirvo.pak", SOUND, "; it is a package, which tirvo-pack verify checks"),
                                 ("setup.exe", PAYLOAD, "; it is a program")]:
            with self.subTest(name=name):
                self.assertFails(tool("find-in-zip", self.path(name, data)), 3, said)
        self.assertFails(tool("find-in-zip", self.path("missing.zip")), 2, "cannot be opened")


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    if len(sys.argv) > 1 and sys.argv[1] == "--wine":
        WINE = True
        sys.argv.pop(1)
    unittest.main(verbosity=2)

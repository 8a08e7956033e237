#!/usr/bin/env python3
"""LocatePackage under Wine, for real: a probe program in a folder named like the
shell's zip folder, archives in the prefix's Downloads, Desktop, Documents and
profile folders. Usage: locate_package_test.py PROBE.exe (the bench's WINEPREFIX set)."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from package_fixtures import fnv1a32, info_zip, make_package, python_zip, run_captured, write  # noqa: E402

PROBE = None
PREFIX = os.environ.get("WINEPREFIX", "")
USERS = os.path.join(PREFIX, "drive_c", "users")
# A fresh prefix links these three to $HOME, which would make them one folder.
LINKED_FOLDERS = ["Downloads", "Desktop", "Documents"]
SEARCHED = ["Downloads", "Desktop", "Documents", ""]  # "" is the profile itself


def user_name():
    names = [n for n in os.listdir(USERS) if n != "Public" and os.path.isdir(os.path.join(USERS, n))]
    if len(names) != 1:
        raise RuntimeError("expected one user in the prefix, found %r" % names)
    return names[0]


def package(tag, sound=True):
    payload = b"MZ" + tag.encode() * 50
    data = make_package(b"setup-" + tag.encode() + b".exe", payload)
    return data if sound else data[:-1] + b"?"


def found(data, sound=True):
    return "found %d %08x %s" % (len(data), fnv1a32(data), "sound" if sound else "damaged")


class LocatePackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.user = user_name()
        cls.profile = os.path.join(USERS, cls.user)
        cls.saved_links = {}
        for name in LINKED_FOLDERS:
            path = os.path.join(cls.profile, name)
            if os.path.islink(path):
                cls.saved_links[name] = os.readlink(path)
                os.unlink(path)
            os.makedirs(path, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        for name, target in cls.saved_links.items():
            path = os.path.join(cls.profile, name)
            shutil.rmtree(path, ignore_errors=True)
            os.symlink(target, path)

    def setUp(self):
        self.placed = []

    def tearDown(self):
        for path in self.placed:
            if os.path.isdir(path):
                shutil.rmtree(path, ignore_errors=True)
            elif os.path.exists(path):
                os.remove(path)

    def archive(self, folder, name="Setup.zip"):
        path = os.path.join(self.profile, folder, name)
        self.placed.append(path)
        return path

    def run_probe(self, folder_name="Temp1_Setup.zip", beside=None):
        """Copies the probe into Temp\\<folder_name> (with beside as Tirvo.pak next
        to it when given), runs it and returns its answer."""
        folder = os.path.join(self.profile, "Temp", folder_name)
        self.placed.append(folder)
        os.makedirs(folder, exist_ok=True)
        shutil.copy(PROBE, os.path.join(folder, "TirvoSetup.exe"))
        if beside is not None:
            write(os.path.join(folder, "Tirvo.pak"), beside)
        windows_path = "C:\\users\\%s\\Temp\\%s\\TirvoSetup.exe" % (self.user, folder_name)
        status, out, err = run_captured(["wine", windows_path])
        self.assertEqual(status, 0, err)
        return out.decode().strip().splitlines()[-1]

    def test_search_order_and_shadowing(self):
        a, b, c, d = (package(t) for t in "ABCD")
        for folder, data in zip(SEARCHED, (a, b, c, d)):
            info_zip(self.archive(folder), {"Tirvo.pak": data, "TirvoSetup.exe": b"MZ"})
        self.assertEqual(self.run_probe(), found(a))  # Downloads shadows the rest
        os.remove(self.archive("Downloads"))
        self.assertEqual(self.run_probe(), found(b))
        os.remove(self.archive("Desktop"))
        self.assertEqual(self.run_probe(), found(c))
        os.remove(self.archive("Documents"))
        self.assertEqual(self.run_probe(), found(d))
        os.remove(self.archive(""))
        self.assertEqual(self.run_probe(), "missing")

    def test_archives_without_a_stored_package_do_not_stop_the_search(self):
        b = package("B")
        info_zip(self.archive("Downloads"), {"readme.txt": b"no package here"})
        info_zip(self.archive("Desktop"), {"Tirvo.pak": package("X") + b"a" * 4000}, level="-9")
        write(self.archive("Documents"), b"not a zip at all")
        python_zip(self.archive(""), {"setup/tirvo.PAK": b}, comment=b"c" * 65535)
        self.assertEqual(self.run_probe(), found(b))

    def test_damaged_package_in_the_first_archive_ends_the_search(self):
        damaged = package("A", sound=False)
        info_zip(self.archive("Downloads"), {"Tirvo.pak": damaged})
        info_zip(self.archive("Desktop"), {"Tirvo.pak": package("B")})
        self.assertEqual(self.run_probe(), found(damaged, sound=False))

    def test_package_beside_the_program_comes_first(self):
        beside = package("S")
        info_zip(self.archive("Downloads"), {"Tirvo.pak": package("A")})
        self.assertEqual(self.run_probe(beside=beside), found(beside))
        broken = package("S", sound=False)
        self.assertEqual(self.run_probe(beside=broken), found(broken, sound=False))
        # An empty file beside the program counts as absent.
        self.assertEqual(self.run_probe(beside=b""), found(package("A")))

    def test_folder_names(self):
        a = package("A")
        info_zip(self.archive("Downloads"), {"Tirvo.pak": a})
        info_zip(self.archive("Downloads", "My_Setup.ZIP"), {"Tirvo.pak": package("M")})
        self.assertEqual(self.run_probe("TEMP2_My_Setup.ZIP"), found(package("M")))
        info_zip(self.archive("Downloads", "a.zip"), {"Tirvo.pak": a})
        self.assertEqual(self.run_probe("Temp_a.zip"), found(a))
        for name in ("Temp1Setup.zip", "Tmp1_Setup.zip"):
            info_zip(self.archive("Downloads", name.split("_")[-1]), {"Tirvo.pak": a})
            self.assertEqual(self.run_probe(name), "missing", name)


if __name__ == "__main__":
    PROBE = sys.argv.pop(1)
    unittest.main(verbosity=2)

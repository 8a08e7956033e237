#!/usr/bin/env python3
"""tirvo-pack pack and dist: the files they write, judged by the launcher's own
reader (verify, find-in-zip) and by the usual zip tools (Info-ZIP unzip,
Python's zipfile, 7-Zip); the names and inputs they refuse; nothing lost or half
written. Usage: pack_dist_test.py TOOL [--wine [HOST_TOOL]] [--fail-fast] (--wine
runs the Windows build under the bench's Wine, and adds a round trip with
non-ASCII names whose zip must be the host build's to the byte; --fail-fast stops
at the first failure)."""
import os
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "package"))
from package_fixtures import (FolderCase, ImmediateRunner, fingerprint, fingerprint_of, fnv1a32,  # noqa: E402
                              info_zip, make_package, python_zip, run_text, run_tool, take_fail_fast)
import signing  # noqa: E402

TOOL = None
WINE = False
HOST_TOOL = None  # with --wine: the host build, to compare outputs with
# Where 32-bit Wine is installed, `wine` is its loader, which starts a 64-bit program
# in a process of its own: a signal meant for the tool goes to the 64-bit loader.
WINE64_LOADER = "/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else "wine"

# A small real program, and one that carries the launcher's version record; the
# bytes after the image stand for the rest of a real file.
INSTALLER = signing.minimal_pe() + bytes(range(256)) * 8
LAUNCHER_VERSION = {"CompanyName": "Maubrac", "ProductName": "Tirvo", "OriginalFilename": "TirvoSetup.exe"}
LAUNCHER = signing.minimal_pe(LAUNCHER_VERSION) + b"launcher " + bytes(range(256)) * 4
MAX_PACKAGE = 0x1FFFFFFF
FLAG_UTF8 = 0x800
FLAG_DATA_DESCRIPTOR = 0x8


def tool(*args, executable=None, env=None):
    executable = executable or TOOL
    return run_tool(executable, args, WINE and executable == TOOL, env)


class ToolCase(FolderCase):
    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def assertRefused(self, result, code, reason):
        status, out, err = result
        self.assertEqual(status, code, (out, err))
        self.assertIn(reason, err)

    def snapshot(self):
        """Every name in the folder and its subfolders with its kind and, for
        files, their fingerprint."""
        names = {}
        for root, folders, files in os.walk(self.folder.name):
            for name in folders + files:
                path = os.path.join(root, name)
                mode = os.lstat(path).st_mode
                names[os.path.relpath(path, self.folder.name)] = \
                    fingerprint(path) if stat.S_ISREG(mode) else stat.S_IFMT(mode)
        return names

    def assertRefusedIntact(self, args, reason, code=2):
        """Refused with reason, and the folder exactly as it was; returns stderr."""
        before = self.snapshot()
        result = tool(*args)
        self.assertRefused(result, code, reason)
        self.assertEqual(self.snapshot(), before)
        return result[2]

    def assertOnlyFiles(self, *names):
        """Nothing else in the folder: no temporary file was left behind."""
        self.assertEqual(sorted(os.listdir(self.folder.name)), sorted(names))

    def pack(self, name="Setup.exe", data=INSTALLER, *options):
        return tool("pack", self.path(name, data), "-o", self.path("Tirvo.pak"), *options)

    def dist(self, *options, package=None):
        package = package or make_package(b"Setup.exe", INSTALLER)
        return tool("dist", "--launcher", self.path("TirvoSetup.exe", LAUNCHER),
                    "--package", self.path("in.pak", package), "-o", self.path("Tirvo.zip"), *options)


class PackTest(ToolCase):
    def test_package_layout_and_verify(self):
        # The default name is the installer's own file name, accents and all.
        name = "Installateur Tirvo – été.exe"
        status, out, err = tool("pack", self.path(name, INSTALLER), "-o", self.path("Tirvo.pak"))
        self.assertEqual(status, 0, err)
        self.assertIn("wrote", out)
        self.assertEqual(self.read(self.path("Tirvo.pak")), make_package(name.encode(), INSTALLER))
        self.assertEqual(tool("verify", self.path("Tirvo.pak")),
                         (0, "name: %s\nsize: %d\nhash: 0x%08x\nsigned by: nobody (the installer is not signed)\n"
                          % (name, len(INSTALLER), fnv1a32(INSTALLER)), ""))

    def test_names_accepted(self):
        # The longest names the launcher can stage, in UTF-16 units: 145.
        for name in ["a.exe", "x" * 141 + ".exe", "\U0001F600" * 70 + "x.exe", "setup 1.0 (x64).exe", "...exe",
                     "SETUP.EXE"]:
            with self.subTest(name=name[:20]):
                self.assertEqual(self.pack("Setup.exe", INSTALLER, "--name", name)[0], 0)
                self.assertEqual(self.read(self.path("Tirvo.pak")), make_package(name.encode(), INSTALLER))

    def test_names_refused(self):
        cases = [
            ("", "empty"),
            ("x" * 401, "401 bytes long"),
            ("é" * 200 + "x", "401 bytes long"),
            ("setup\t.exe", "control character"),
            ("x" * 142 + ".exe", '.exe" is 146 UTF-16 units long, and at most 145 fit in the launcher\'s staging folder'),
            ("\U0001F600" * 71 + ".exe", "is 146 UTF-16 units long"),
            ("x" * 251 + ".exe", "is 255 UTF-16 units long"),
        ]
        if not WINE:  # Windows hands over UTF-16: its arguments are always valid UTF-8
            cases += [(b"caf\xe9.exe", "not valid UTF-8"), (b"\xed\xa0\x80.exe", "not valid UTF-8"),
                      (b"\xc0\xaf.exe", "not valid UTF-8")]
        for name, reason in cases:
            with self.subTest(name=name[:20]):
                self.assertRefused(self.pack("Setup.exe", INSTALLER, "--name", name), 2, reason)
                self.assertOnlyFiles("Setup.exe")

    def test_reserved_characters(self):
        for name, renamed in [("setup/new:final.exe", "setup_new_final.exe"), ('a\\b*c?d"e<f>g|h.exe', "a_b_c_d_e_f_g_h.exe")]:
            with self.subTest(name=name):
                self.assertRefused(self.pack("Setup.exe", INSTALLER, "--name", name), 2, '"%s"' % renamed)
                self.assertOnlyFiles("Setup.exe")
                status, out, err = self.pack("Setup.exe", INSTALLER, "--name", name, "--allow-rename")
                self.assertEqual(status, 0, err)
                self.assertIn(renamed, out)
                self.assertEqual(self.read(self.path("Tirvo.pak")), make_package(name.encode(), INSTALLER))
                self.assertIn("name: %s\n" % renamed, tool("verify", self.path("Tirvo.pak"))[1])
                os.remove(self.path("Tirvo.pak"))

    def test_installers_refused(self):
        for data, reason in [(b"", "shorter than 2 bytes"), (b"M", "shorter than 2 bytes"),
                             (b"ZM" + INSTALLER, "MZ"), (b"mz" + INSTALLER, "MZ")]:
            with self.subTest(data=data[:4]):
                self.assertRefused(self.pack("Setup.exe", data), 2, reason)
                self.assertOnlyFiles("Setup.exe")
        self.assertRefused(tool("pack", self.path("missing.exe"), "-o", self.path("Tirvo.pak")), 2,
                           "cannot be opened")

    def test_installer_too_large_for_the_launcher(self):
        # 26 + name + payload must stay within the launcher's whole-file read.
        # Sparse files: the size is refused before anything is read.
        name = "Setup.exe"
        largest = MAX_PACKAGE - 26 - len(name)
        with open(self.path(name), "wb") as f:
            f.truncate(largest + 1)
        self.assertRefused(tool("pack", self.path(name), "-o", self.path("Tirvo.pak")), 2, "too large")
        # A shorter name leaves room for that one more byte, so the same file
        # passes the size rule and fails only on its missing "MZ".
        self.assertRefused(tool("pack", self.path(name), "--name", "S.exe", "-o", self.path("Tirvo.pak")), 2, "MZ")
        self.assertOnlyFiles(name)

    def test_output_replaced_only_when_complete(self):
        old = b"the previous package"
        self.path("Tirvo.pak", old)
        self.assertRefused(self.pack("Setup.exe", b"ZM"), 2, "MZ")
        self.assertEqual(self.read(self.path("Tirvo.pak")), old)
        self.assertEqual(self.pack("Setup.exe", INSTALLER)[0], 0)
        self.assertEqual(self.read(self.path("Tirvo.pak")), make_package(b"Setup.exe", INSTALLER))
        self.assertOnlyFiles("Setup.exe", "Tirvo.pak")

    def test_output_that_cannot_be_written(self):
        self.path("Setup.exe", INSTALLER)
        os.mkdir(self.path("folder"))
        for output in [self.path("folder"), self.path("no such folder/Tirvo.pak")]:
            with self.subTest(output=output):
                status, out, err = tool("pack", self.path("Setup.exe"), "-o", output)
                self.assertEqual(status, 2, (out, err))
                self.assertOnlyFiles("Setup.exe", "folder")
                self.assertEqual(os.listdir(self.path("folder")), [])

    def test_usage(self):
        installer = self.path("Setup.exe", INSTALLER)
        out = self.path("Tirvo.pak")
        for args in [[], [installer], [installer, installer, "-o", out], [installer, "-o"],
                     [installer, "-o", out, "--bogus"], [installer, "-o", out, "-o", out],
                     [installer, "-o", out, "--name"], [installer, "-o", ""]]:
            with self.subTest(args=args[1:]):
                status, out, err = tool("pack", *args)
                self.assertEqual((status, out), (2, ""))
                # The one error, and where the help is: not the whole help.
                self.assertEqual(err.splitlines()[1:], ["Try 'tirvo-pack pack --help'."], err)
        self.assertOnlyFiles("Setup.exe")
        for command in ["pack", "dist"]:
            status, text, _ = tool(command, "--help")
            self.assertEqual(status, 0)
            self.assertIn("usage: tirvo-pack " + command, text)
        # One line naming the project's version, which the build hands this test.
        self.assertEqual(tool("--version"), (0, "tirvo-pack %s\n" % os.environ["TIRVO_VERSION"], ""))


class ArgumentsTest(ToolCase):
    """Options as GNU tools take them, and the mistakes a publisher makes typing them."""

    def test_value_after_equals(self):
        self.path("Setup.exe", INSTALLER)
        status, out, err = tool("pack", self.path("Setup.exe"), "--name=Tirvo = Setup.exe",
                                "--output=" + self.path("Tirvo.pak"))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.read(self.path("Tirvo.pak")), make_package(b"Tirvo = Setup.exe", INSTALLER))
        status, out, err = tool("dist", "--launcher=" + self.path("TirvoSetup.exe", LAUNCHER),
                                "--package=" + self.path("Tirvo.pak"), "--output=" + self.path("Tirvo.zip"))
        self.assertEqual((status, err), (0, ""))
        self.assertIn("Tirvo.pak", out)
        # An empty value is a value; a flag takes none.
        self.assertRefused(tool("pack", self.path("Setup.exe"), "--name=", "-o", self.path("x.pak")), 2, "empty")
        for args, problem in [(["--allow-rename=yes"], "option --allow-rename takes no value"),
                              (["--nam=x.exe"], "unknown option --nam"),
                              (["--name=a.exe", "--name", "b.exe"], "option --name is given twice")]:
            with self.subTest(args=args):
                status, out, err = tool("pack", self.path("Setup.exe"), "-o", self.path("x.pak"), *args)
                self.assertEqual((status, err.splitlines()),
                                 (2, ["tirvo-pack pack: " + problem, "Try 'tirvo-pack pack --help'."]))
        self.assertNotIn("x.pak", os.listdir(self.folder.name))

    def test_launcher_and_package_swapped(self):
        package = self.path("Tirvo.pak", make_package(b"Setup.exe", INSTALLER))
        launcher = self.path("TirvoSetup.exe", LAUNCHER)
        err = self.assertRefusedIntact(["dist", "--launcher", package, "--package", launcher, "-o",
                                        self.path("Tirvo.zip")], "--launcher and --package are swapped")
        shown = ("Z:" if WINE else "")
        self.assertIn("give the launcher %s%s with --launcher and the package %s%s with --package"
                      % (shown, launcher, shown, package), err)
        self.assertIn("Try 'tirvo-pack dist --help'.", err)

    def test_output_extension_warned(self):
        self.path("Setup.exe", INSTALLER)
        for output, warned in [("Tirvo.pak", False), ("TIRVO.PAK", False), ("Tirvo", True), ("Tirvo.zip", True)]:
            with self.subTest(output=output):
                status, out, err = tool("pack", self.path("Setup.exe"), "-o", self.path(output))
                self.assertEqual(status, 0, err)
                self.assertEqual(err, "tirvo-pack pack: warning: the package %s does not end in .pak; the launcher "
                                 "reads Tirvo.pak, and tirvo-pack dist puts it in the zip under that name\n"
                                 % (("Z:" if WINE else "") + self.path(output)) if warned else "")
        for output, warned in [("Tirvo.zip", False), ("Tirvo.ZIP", False), ("Tirvo.pak.out", True), ("Tirvo", True)]:
            with self.subTest(output=output):
                status, out, err = tool("dist", "--launcher", self.path("TirvoSetup.exe", LAUNCHER), "--package",
                                        self.path("Tirvo.pak"), "-o", self.path(output))
                self.assertEqual(status, 0, err)
                self.assertEqual("does not end in .zip" in err, warned, err)
                self.assertEqual(err.count("\n"), 1 if warned else 0, err)


class DistTest(ToolCase):
    def check_with_zip_tools(self, archive, names):
        """Every tool reads back the same stored entries, CRCs checked."""
        status, out, err = run_text(["unzip", "-t", archive])
        self.assertEqual(status, 0, out + err)
        self.assertIn("No errors detected", out)
        status, out, err = run_text(["7z", "t", archive])
        self.assertEqual(status, 0, out + err)
        self.assertIn("Everything is Ok", out)
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual([i.filename for i in z.infolist()], names)
            for info in z.infolist():
                self.assertEqual(info.compress_type, zipfile.ZIP_STORED)
                self.assertEqual(info.flag_bits & FLAG_DATA_DESCRIPTOR, 0)
                self.assertEqual(info.flag_bits & FLAG_UTF8, 0 if info.filename.isascii() else FLAG_UTF8)
                self.assertEqual(info.extra, b"")
        # 7-Zip and unzip both extract the names as written.
        for extract in (["7z", "x", "-y", "-o7z", archive], ["unzip", "-q", archive, "-d", "unzip"]):
            subprocess.run(extract, cwd=self.folder.name, check=True, capture_output=True)
        for name in names:
            if not name.endswith("/"):
                for where in ("7z", "unzip"):
                    self.assertTrue(os.path.isfile(os.path.join(self.folder.name, where, name)), (where, name))

    def test_distribution_zip(self):
        package = make_package(b"Setup.exe", INSTALLER)
        status, out, err = self.dist(package=package)
        self.assertEqual(status, 0, err)
        archive = self.path("Tirvo.zip")
        self.check_with_zip_tools(archive, ["TirvoSetup.exe", "Tirvo.pak"])
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(z.read("TirvoSetup.exe"), LAUNCHER)
            self.assertEqual(z.read("Tirvo.pak"), package)
            # The file's own modification time, in local time, as zip tools keep it.
            modified = time.localtime(os.path.getmtime(self.path("TirvoSetup.exe")))
            self.assertEqual(z.getinfo("TirvoSetup.exe").date_time[:5], tuple(modified)[:5])
        status, out, err = tool("find-in-zip", archive)
        self.assertEqual(status, 0, err)
        self.assertIn("entry: Tirvo.pak\n", out)

    def test_non_ascii_launcher_name_and_no_folder(self):
        # Started from inside the zip, a launcher in a folder of it runs from the
        # shell's copy of that folder and finds no package: no folder, ever.
        launcher = self.path("Lanceur été.exe", LAUNCHER)
        package = self.path("in.pak", make_package(b"Setup.exe", INSTALLER))
        self.assertRefusedIntact(["dist", "--launcher", launcher, "--folder", "Tirvo", "--package", package,
                                  "-o", self.path("Tirvo.zip")],
                                 "--folder is refused: a launcher inside a folder of the zip cannot find Tirvo.pak")
        status, out, err = tool("dist", "--launcher", launcher, "--package", package, "-o", self.path("Tirvo.zip"))
        self.assertEqual(status, 0, err)
        self.check_with_zip_tools(self.path("Tirvo.zip"), ["Lanceur été.exe", "Tirvo.pak"])

    def test_refused(self):
        damaged = make_package(b"Setup.exe", INSTALLER)[:-1] + b"?"
        self.assertRefused(self.dist(package=damaged), 1, "hash")
        self.assertRefused(self.dist(package=b"junk"), 1, "30 bytes")
        self.path("in.pak", make_package(b"Setup.exe", INSTALLER))
        self.assertOnlyFiles("TirvoSetup.exe", "in.pak")

        not_exe = tool("dist", "--launcher", self.path("readme.txt", b"hello"), "--package", self.path("in.pak"),
                       "-o", self.path("Tirvo.zip"))
        self.assertRefused(not_exe, 2, "not a Windows program")
        # The launcher's own name by the installer's rule: users start it from
        # Explorer, which goes by the extension, and read it as Explorer shows it.
        # A launcher called like the package would be the entry the launcher takes.
        for name, reason in [("TirvoSetup.txt", "does not end in .exe"), ("TirvoSetup", "does not end in .exe"),
                             ("TirvoSetup.scr", "does not end in .exe"), ("TIRVO.PAK", "does not end in .exe"),
                             ("Tirvo\u202eexe.rcs.exe", "bidirectional control"), ("NUL.exe", "device name"),
                             ("TirvoSetup.exe.", "ends in a dot")]:
            with self.subTest(launcher=name):
                if not self.can_create(name):
                    continue
                launcher = self.path(name, LAUNCHER)
                self.assertRefused(tool("dist", "--launcher", launcher, "--package", self.path("in.pak"),
                                        "-o", self.path("Tirvo.zip")), 2, reason)
                os.remove(launcher)
        self.assertRefused(tool("dist", "--launcher", self.path("gone.exe"), "--package", self.path("in.pak"),
                                "-o", self.path("Tirvo.zip")), 2, "cannot be opened")
        for missing in ["--launcher", "--package", "--output"]:
            args = {"--launcher": self.path("TirvoSetup.exe"), "--package": self.path("in.pak"),
                    "--output": self.path("Tirvo.zip")}
            del args[missing]
            with self.subTest(missing=missing):
                self.assertRefused(tool("dist", *sum(args.items(), ())), 2, "Try 'tirvo-pack dist --help'.")
        self.assertRefused(tool("dist", "--launcher", self.path("TirvoSetup.exe"), "--package", self.path("in.pak"),
                                "-o", ""), 2, "-o takes a file name, not an empty one\nTry 'tirvo-pack dist --help'.")
        self.assertNotIn("Tirvo.zip", os.listdir(self.folder.name))

    def can_create(self, name):
        """True when the host can hold a file of this name (Windows cannot, under Wine, for some)."""
        try:
            with open(self.path(name), "wb"):
                pass
        except OSError:
            return False
        os.remove(self.path(name))
        return True

    def test_source_date_epoch(self):
        # The same inputs give the same zip whatever their files' times and the
        # time zone: every entry has the given moment, in UTC.
        package = self.path("in.pak", make_package(b"Setup.exe", INSTALLER))
        launcher = self.path("TirvoSetup.exe", LAUNCHER)
        epoch = {"SOURCE_DATE_EPOCH": "1797621999"}  # 2026-12-18 19:26:39 UTC
        archives = []
        for modified, zone in [(1000000000, "UTC"), (1700000000, "Asia/Tokyo")]:
            os.utime(launcher, (modified, modified))
            os.utime(package, (modified + 1, modified + 1))
            archive = self.path("Tirvo-%d.zip" % modified)
            status, out, err = tool("dist", "--launcher", launcher, "--package", package, "-o", archive,
                                    env=dict(epoch, TZ=zone))
            self.assertEqual(status, 0, err)
            archives.append(self.read(archive))
        self.assertEqual(archives[0], archives[1])
        with zipfile.ZipFile(self.path("Tirvo-1000000000.zip")) as z:
            self.assertEqual({i.date_time for i in z.infolist()}, {(2026, 12, 18, 19, 26, 38)})

        # Set but empty is unset: the files' own times.
        status, out, err = tool("dist", "--launcher", launcher, "--package", package, "-o", self.path("Tirvo.zip"),
                                env={"SOURCE_DATE_EPOCH": ""})
        self.assertEqual(status, 0, err)
        with zipfile.ZipFile(self.path("Tirvo.zip")) as z:
            self.assertEqual(z.getinfo("TirvoSetup.exe").date_time[:5], tuple(time.localtime(1700000000))[:5])
        os.remove(self.path("Tirvo.zip"))

        for value in ["yesterday", "-1", "1.5", " 1797621999"]:
            with self.subTest(value=value):
                self.assertRefused(tool("dist", "--launcher", launcher, "--package", package,
                                        "-o", self.path("Tirvo.zip"), env={"SOURCE_DATE_EPOCH": value}),
                                   2, "SOURCE_DATE_EPOCH")
                self.assertFalse(os.path.exists(self.path("Tirvo.zip")))

    def test_output_replaced_only_when_complete(self):
        old = b"the previous zip"
        self.path("Tirvo.zip", old)
        damaged = make_package(b"Setup.exe", INSTALLER)[:-1] + b"?"
        self.assertRefused(self.dist(package=damaged), 1, "hash")
        self.assertEqual(self.read(self.path("Tirvo.zip")), old)
        self.assertEqual(self.dist()[0], 0)
        self.check_with_zip_tools(self.path("Tirvo.zip"), ["TirvoSetup.exe", "Tirvo.pak"])
        self.assertEqual(sorted(n for n in os.listdir(self.folder.name) if n.startswith("Tirvo.zip")), ["Tirvo.zip"])


class CheckTest(ToolCase):
    """check on finished zips, however they were made: one line for each rule,
    exit 2 when one fails. Whether users can then start the installer is
    check_outcome_test.py's; this is every refusal and its reason."""

    def check(self, files, compressed=()):
        """check's exit code and lines for a zip of files (stored, but for those
        named in compressed), and stderr."""
        archive = self.path("Tirvo.zip")
        python_zip(archive, {k: v for k, v in files.items() if k not in compressed})
        for name in compressed:
            self.path(name, files[name])
            subprocess.run(["zip", "-q", "-9", archive, name], cwd=self.folder.name, check=True)
        status, out, err = tool("check", archive)
        return status, out.splitlines(), err

    def test_a_zip_that_dist_writes(self):
        self.assertEqual(self.dist()[0], 0)
        status, out, err = tool("check", self.path("Tirvo.zip"))
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out.splitlines(), [
            'ok       entries: "TirvoSetup.exe" and "Tirvo.pak", side by side at the root, both stored',
            'ok       launcher: "TirvoSetup.exe" is a Tirvo launcher',
            'ok       package: sound: the installer "Setup.exe", 3,072 bytes (3 KiB), a Windows program',
            "ok       signatures: neither is signed: the launcher runs any installer, as development builds do",
            "%s: users can start its installer, from the extracted zip and from inside it" % self.shown("Tirvo.zip")])

    def shown(self, name):
        return ("Z:" if WINE else "") + self.path(name)

    def test_each_rule_refuses(self):
        package = make_package(b"Setup.exe", INSTALLER)
        sound = {"TirvoSetup.exe": LAUNCHER, "Tirvo.pak": package}
        cases = [
            ("entries", {"Acme/TirvoSetup.exe": LAUNCHER, "Acme/Tirvo.pak": package}, (),
             'the launcher takes the package "Acme/Tirvo.pak", inside a folder: once the zip is extracted'),
            ("entries", {"TirvoSetup.exe": LAUNCHER, "docs/Tirvo.pak": package}, (), "inside a folder"),
            ("entries", {"Acme/TirvoSetup.exe": LAUNCHER, "Tirvo.pak": package}, (),
             'the launcher "Acme/TirvoSetup.exe" lies in a folder: started from inside the zip'),
            ("entries", sound, ("Tirvo.pak",), "the launcher takes no package from it: Tirvo.pak is only there "
                                               "compressed"),
            ("entries", sound, ("TirvoSetup.exe",), 'the launcher "TirvoSetup.exe" is compressed'),
            ("entries", dict(sound, **{"old/TIRVO.PAK": package}), (), "it holds 2 entries named Tirvo.pak"),
            ("entries", {"readme.txt": b"hello", "Tirvo.pak": package}, (), "it holds no launcher beside Tirvo.pak"),
            ("entries", {"readme.txt": b"hello"}, (), "the launcher takes no package from it: no entry named"),
            ("launcher", {"setup.exe": INSTALLER, "Tirvo.pak": package}, (),
             '"setup.exe" is a Windows program, but not the Tirvo launcher'),
            ("launcher", {"CON.exe": LAUNCHER, "Tirvo.pak": package}, (),
             'the launcher\'s file name "CON.exe" cannot be used in the zip: it is a device name'),
            ("package", dict(sound, **{"Tirvo.pak": package[:-1] + b"?"}), (),
             "damaged: the FNV-1a hash of the payload differs"),
            ("package", dict(sound, **{"Tirvo.pak": make_package(b"Setup.exe", program("characteristics", 0x2022))}),
             (), "the installer is a DLL, not a program"),
            ("package", dict(sound, **{"Tirvo.pak": make_package(b"setup.txt", INSTALLER)}), (),
             'the installer\'s name "setup.txt" does not end in .exe'),
            ("package", dict(sound, **{"Tirvo.pak": make_package(b"NUL.exe", INSTALLER)}), (),
             'the launcher will not be able to write the installer "NUL.exe": it is a device name'),
        ]
        rules = ["entries", "launcher", "package", "signatures"]
        for rule, files, compressed, reason in cases:
            with self.subTest(reason=reason[:50]):
                status, lines, err = self.check(files, compressed)
                self.assertEqual(status, 2, lines)
                self.assertEqual([line.split(":", 1)[0].split()[-1] for line in lines], rules, lines)
                failed = lines[rules.index(rule)]
                self.assertTrue(failed.startswith("FAILED   %s: " % rule), lines)
                self.assertIn(reason, failed)
                # The rules after a failed one that need what it judged are skipped.
                self.assertTrue(all(line.startswith(("ok", "skipped", "FAILED")) for line in lines), lines)
                self.assertEqual(err, "tirvo-pack check: %s: users could not start its installer\n"
                                 % self.shown("Tirvo.zip"))
                os.remove(self.path("Tirvo.zip"))

    def test_not_a_zip_and_usage(self):
        status, out, err = tool("check", self.path("Tirvo.pak", make_package(b"Setup.exe", INSTALLER)))
        self.assertEqual(status, 2)
        self.assertTrue(out.startswith("FAILED   entries: not a zip file: "), out)
        self.assertIn("(it is a package, which tirvo-pack verify checks)", err)
        for args in [[], ["a.zip", "b.zip"], ["--bogus", "a.zip"]]:
            status, out, err = tool("check", *args)
            self.assertEqual((status, out), (2, ""))
            self.assertIn("Try 'tirvo-pack check --help'.", err)
        status, out, err = tool("check", "--help")
        self.assertEqual(status, 0)
        self.assertIn("usage: tirvo-pack check ZIP", out)


LARGE = 64 * 1024 * 1024  # a pack that takes long enough to be caught writing
# CPU seconds a pack has used before it starts, so that it is past the smallest
# CPU limit (a second) whenever it is caught writing.
CPU_USED = 1.05
# Names Windows cannot create, or that hold a control character: DEL and C1
# (U+0085, U+009B) too. Windows drops the spaces before the dot when it looks for
# a device, and counts COM and LPT with a superscript digit among them.
REFUSED_NAMES = ["CON", "NUL.exe", "com1.txt", "Lpt9.msi", "aux.tar.gz", "prn", "setup.exe.", "setup.exe ",
                 ".", "..", "x" * 256, "x" * 400, "tab\there.exe", "x\x7f.exe", "x\u009b31m.exe", "F\u0085",
                 "CON .exe", "nul .x", "com1 .txt", "COM\u00b9.txt", "lpt\u00b3", "Lpt\u00b2  .msi",
                 "setup\u202egpj.exe", "x\u200f.exe", "x\u2066.exe", "x\u061c.exe"]
# Next to them: not devices, and the first character past C1.
ACCEPTED_NAMES = ["COM10.exe", "COM\u2074.exe", "CONSOLE .exe", "x\u00a0.exe", "setup 1.0 .exe"]


BIDI_CONTROLS = "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069"


def escaped(name):
    """name as tirvo-pack prints it: each byte of a control character or a
    bidirectional control as \\xNN."""
    return "".join("".join("\\x%02X" % b for b in c.encode())
                   if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F or c in BIDI_CONTROLS else c for c in name)


def limit_cpu_time(pid=0):
    """The CPU time that RLIMIT_CPU counts for process pid (0: this one): the
    ticks it was found running at, which under load or in a virtual machine may
    fall well short of what time.process_time() or /proc tell (the scheduler's
    own count). Read on the clock Linux numbers (~pid << 3) | CPUCLOCK_PROF."""
    return time.clock_gettime(~pid << 3)


def posix_only(test):
    """For a test of what only POSIX has; WINE is known only once the test runs."""
    def run(self):
        if WINE:
            self.skipTest("POSIX only")
        test(self)
    return run


class SafetyTest(ToolCase):
    """What tirvo-pack is given is never destroyed, it never blocks on what is not
    a regular file, and it refuses names Windows cannot create."""

    def setUp(self):
        super().setUp()
        self.installer = self.path("setup.exe", INSTALLER)
        self.previous = self.path("Tirvo.pak", b"the previous package")

    def dist_args(self, output, launcher=None, package=None):
        return ["dist", "--launcher", launcher or self.path("TirvoSetup.exe", LAUNCHER),
                "--package", package or self.path("in.pak", make_package(b"Setup.exe", INSTALLER)), "-o", output]

    def special(self, kind):
        """A FIFO or a device (the null device's own numbers) in the folder."""
        path = self.path(kind)
        if kind == "fifo":
            os.mkfifo(path)
        else:
            try:
                os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            except PermissionError:
                self.skipTest("making a device needs root")
        return path

    def test_output_is_an_input(self):
        os.link(self.installer, self.path("hard.exe"))
        os.symlink("setup.exe", self.path("link.exe"))
        package = self.path("in.pak", make_package(b"Setup.exe", INSTALLER))
        os.link(package, self.path("hard.pak"))
        cases = [
            ["pack", self.installer, "-o", self.installer],
            ["pack", self.installer, "-o", self.path("hard.exe")],
            ["pack", self.path("hard.exe"), "-o", self.installer],
            self.dist_args(self.path("TirvoSetup.exe", LAUNCHER)),
            self.dist_args(package),
            self.dist_args(self.path("hard.pak")),
        ]
        if not WINE:  # the link leads to setup.exe, the output: same file
            cases.append(["pack", self.path("link.exe"), "-o", self.installer])
        for args in cases:
            with self.subTest(args=[os.path.basename(a) for a in args]):
                self.assertRefusedIntact(args, "same file as the input")

    def test_output_not_a_regular_file(self):
        os.mkdir(self.path("folder"))
        cases = [(self.path("folder"), "is a folder")]
        if not WINE:
            os.symlink("Tirvo.pak", self.path("link.pak"))
            os.symlink("nowhere.pak", self.path("dangling.pak"))
            cases += [(self.special("fifo"), "is a FIFO"), (self.special("device"), "is a device"),
                      # Neither written through nor replaced: the user decides.
                      (self.path("link.pak"), "symbolic link"), (self.path("dangling.pak"), "symbolic link")]
        for output, reason in cases:
            for args in (["pack", self.installer, "-o", output], self.dist_args(output)):
                with self.subTest(output=os.path.basename(output), command=args[0]):
                    self.assertRefusedIntact(args, reason)

    def test_outputs_accepted(self):
        # The temporary file's name does not grow with the output's.
        for name in ["x" * 250 + ".pak", "Tirvo.pak"]:
            with self.subTest(name=name[:10]):
                status, out, err = tool("pack", self.installer, "-o", self.path(name))
                self.assertEqual(status, 0, err)
                self.assertEqual(self.read(self.path(name)), make_package(b"setup.exe", INSTALLER))
        self.assertOnlyFiles("setup.exe", "Tirvo.pak", "x" * 250 + ".pak")
        # A device name is a file like any other on POSIX; Windows would open the device.
        if WINE:
            self.assertRefusedIntact(["pack", self.installer, "-o", self.path("nul.pak")], "device name")
        else:
            self.assertEqual(tool("pack", self.installer, "-o", self.path("nul.pak"))[0], 0)

    def test_inputs_not_regular(self):
        zip_path = self.path("Tirvo.zip", b"the previous zip")
        os.mkdir(self.path("folder"))
        cases = [(self.path("folder"), "is a folder")]
        if not WINE:
            cases += [(self.special("fifo"), "is a FIFO"), (self.special("device"), "is a device")]
        for given, reason in cases:
            for args in (["verify", given], ["find-in-zip", given], ["pack", given, "--name", "a.exe", "-o", self.previous],
                         self.dist_args(zip_path, package=given), self.dist_args(zip_path, launcher=given)):
                with self.subTest(given=os.path.basename(given), command=args[0]):
                    # A FIFO with no writer would block a plain open for ever.
                    self.assertRefusedIntact(args, reason)

    def start_large_pack(self, output=None, size=LARGE, cpu_limit=None, cpu_used=0):
        """Starts pack of a large sparse installer over output (the previous
        package by default), under a CPU limit of cpu_limit seconds (soft and
        hard) if given, once its process has used cpu_used seconds of CPU, and
        returns the process once its temporary file exists, with that file's
        path. A signal that dumps core leaves no core file in the folder."""
        output = output or self.previous
        large = self.path("large.exe", INSTALLER)
        os.truncate(large, size)
        folder = os.path.dirname(output)
        known = set(os.listdir(folder))
        out = tempfile.TemporaryFile()
        self.addCleanup(out.close)
        command = [WINE64_LOADER, TOOL, "pack", "Z:" + large, "-o", "Z:" + output] if WINE else \
            [TOOL, "pack", large, "-o", output]
        def no_core():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            if cpu_limit:
                resource.setrlimit(resource.RLIMIT_CPU, (cpu_limit, cpu_limit))
            # A process's CPU time survives exec: the tool starts with it used.
            while limit_cpu_time() < cpu_used:
                pass
        no_core = None if WINE else no_core
        # A sanitizer build's own handler would report a fault sent by kill and
        # exit 1; here the fault is to end the tool as it ends any other.
        env = dict(os.environ, WINELOADER=WINE64_LOADER) if WINE else dict(
            os.environ, ASAN_OPTIONS="handle_segv=0:handle_sigbus=0:handle_sigfpe=0")
        process = subprocess.Popen(command, stdout=out, stderr=out, preexec_fn=no_core, env=env)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and process.poll() is None:
            found = [n for n in os.listdir(folder) if n not in known]
            if found:
                return process, os.path.join(folder, found[0]), out
            time.sleep(0.001)
        self.fail("no temporary file seen while pack ran")

    def test_signal_removes_the_temporary_file(self):
        # Every signal that would end the tool, those that dump core, the faults
        # (here sent by kill) and a real-time one included; Wine turns INT into the
        # console's Ctrl+C, and then answers exit code 0.
        ending = [signal.SIGINT] if WINE else [
            signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
            signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGABRT, signal.SIGIO,
            signal.SIGPWR, signal.SIGSTKFLT, signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE,
            signal.SIGTRAP, signal.SIGSYS, signal.SIGRTMIN + 2]
        for sig in ending:
            with self.subTest(signal=signal.Signals(sig).name if sig < signal.SIGRTMIN else "SIGRTMIN+2"):
                process, temporary, _ = self.start_large_pack()
                self.assertLessEqual(len(os.path.basename(temporary)), 24)
                process.send_signal(sig)
                self.assertEqual(process.wait(60), 0 if WINE else -sig)
                self.assertOnlyFiles("setup.exe", "large.exe", "Tirvo.pak")
                self.assertEqual(self.read(self.previous), b"the previous package")

    @posix_only
    def test_ignored_signals_end_nothing(self):
        # PIPE and XFSZ are ignored so that a closed pipe or the file-size limit
        # fails the write that meets it: sent on their own, they change nothing,
        # and the package is put in place as usual.
        for sig in (signal.SIGPIPE, signal.SIGXFSZ):
            with self.subTest(signal=sig.name):
                process, _, _ = self.start_large_pack()
                process.send_signal(sig)
                self.assertEqual(process.wait(60), 0)
                self.assertOnlyFiles("setup.exe", "large.exe", "Tirvo.pak")
                self.assertEqual(os.path.getsize(self.previous), LARGE + 35)
                with open(self.previous, "wb") as f:
                    f.write(b"the previous package")

    def end_by_cpu_limit(self, process, temporary, hard=resource.RLIM_INFINITY):
        """Ends the pack writing temporary by the kernel's SIGXCPU, however fast
        the machine: stopped while that file exists, the pack gets a soft CPU
        limit under the CPU it has used (and the given hard one), which the
        kernel meets at the pack's first tick once it runs again. SIGXCPU dumps
        core."""
        # Not send_signal, which would reap a pack that has just ended.
        os.kill(process.pid, signal.SIGSTOP)
        os.waitid(os.P_PID, process.pid, os.WSTOPPED | os.WEXITED | os.WNOWAIT)
        self.assertTrue(os.path.exists(temporary), "the pack was past its temporary file when stopped")
        self.assertGreaterEqual(limit_cpu_time(process.pid), 1)
        resource.prlimit(process.pid, resource.RLIMIT_CPU, (1, hard))
        process.send_signal(signal.SIGCONT)
        self.assertEqual(process.wait(60), -signal.SIGXCPU)
        self.assertOnlyFiles("setup.exe", "large.exe", "Tirvo.pak")
        self.assertEqual(self.read(self.previous), b"the previous package")

    @posix_only
    def test_cpu_limit_removes_the_temporary_file(self):
        # A soft CPU limit (ulimit -S -t) met while the file is written.
        process, temporary, _ = self.start_large_pack(cpu_used=CPU_USED)
        self.end_by_cpu_limit(process, temporary)

    @posix_only
    def test_hard_cpu_limit_removes_the_temporary_file(self):
        # bash's ulimit -t sets the hard limit too, past which the kernel kills
        # with SIGKILL: the tool keeps its soft limit a second under it from the
        # start, so that SIGXCPU comes first. Met under that hard limit, a soft
        # one ends the pack as it does alone.
        process, temporary, _ = self.start_large_pack(cpu_limit=60, cpu_used=CPU_USED)
        self.assertEqual(resource.prlimit(process.pid, resource.RLIMIT_CPU), (59, 60))
        self.end_by_cpu_limit(process, temporary, hard=60)

    @posix_only
    def test_write_only_folder(self):
        # A drop box (mode 0733): its users may write into it but not list it.
        # Root may read any folder, so under root the tool runs as nobody;
        # otherwise the folder's owner is kept from reading it.
        drop = self.path("drop")
        os.mkdir(drop)
        theirs = self.path("drop/theirs.pak", b"someone else's package")
        os.chmod(drop, 0o733 if os.geteuid() == 0 else 0o333)
        self.addCleanup(os.chmod, drop, 0o755)
        os.chmod(self.folder.name, 0o755)
        os.chmod(self.installer, 0o644)
        as_nobody = None
        if os.geteuid() == 0:
            def as_nobody():
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
        # The build tree may lie where nobody cannot go (a clone in a private
        # folder): a copy in the test's folder, which nobody can reach when the
        # temporary folder above it can be.
        runnable = self.path("tirvo-pack")
        shutil.copy(TOOL, runnable)
        os.chmod(runnable, 0o755)
        try:
            probe = subprocess.run([runnable, "--version"], capture_output=True, text=True, preexec_fn=as_nobody)
            why = probe.stderr.strip() or "exit %d" % probe.returncode
        except OSError as error:
            probe, why = None, error.strerror
        if probe is None or probe.returncode != 0:
            self.skipTest("nobody cannot run the tool copied to %s: %s" % (runnable, why))
        output = os.path.join(drop, "Tirvo.pak")
        done = subprocess.run([runnable, "pack", self.installer, "-o", output], capture_output=True, text=True,
                              preexec_fn=as_nobody)
        self.assertEqual(done.returncode, 0, done.stderr)
        os.chmod(drop, 0o755)
        self.assertEqual(self.read(output), make_package(b"setup.exe", INSTALLER))
        self.assertEqual(sorted(os.listdir(drop)), ["Tirvo.pak", "theirs.pak"])
        self.assertEqual(self.read(theirs), b"someone else's package")
        self.assertEqual(self.read(self.previous), b"the previous package")

    @posix_only
    def test_swapped_temporary_file(self):
        # Another user of a shared folder puts a file of their own under the
        # temporary name while pack writes: it must neither be put in place as the
        # package nor removed.
        process, temporary, out = self.start_large_pack()
        process.send_signal(signal.SIGSTOP)
        theirs = self.path("theirs", b"someone else's 26 bytes..")
        os.replace(theirs, temporary)
        process.send_signal(signal.SIGCONT)
        self.assertEqual(process.wait(60), 2)
        out.seek(0)
        self.assertIn(b"was replaced by another file", out.read())
        self.assertEqual(self.read(self.previous), b"the previous package")
        self.assertEqual(self.read(temporary), b"someone else's 26 bytes..")
        self.assertOnlyFiles("setup.exe", "large.exe", "Tirvo.pak", os.path.basename(temporary))

    @posix_only
    def test_folder_moved_during_the_write(self):
        # The temporary file is removed through the folder as it was opened, and
        # nothing is put in place in the moved folder or under the old path: the
        # folder ends as the user left it, without the temporary file.
        for action in ("move", "remove"):
            with self.subTest(action=action):
                self.path("out/Tirvo.pak", b"the previous package")
                process, temporary, out = self.start_large_pack(self.path("out/Tirvo.pak"))
                process.send_signal(signal.SIGSTOP)
                if action == "move":
                    os.rename(self.path("out"), self.path("moved"))
                else:
                    shutil.rmtree(self.path("out"))
                expected = self.snapshot()
                expected.pop(os.path.join("moved", os.path.basename(temporary)), None)
                process.send_signal(signal.SIGCONT)
                self.assertEqual(process.wait(60), 2)
                out.seek(0)
                self.assertIn(b"was moved or removed while the output was written", out.read())
                self.assertEqual(self.snapshot(), expected)
                shutil.rmtree(self.path("moved"), ignore_errors=True)

    def test_one_name_rule_in_every_command(self):
        # The installer's name (pack --name, the installer's own file name, the
        # name inside a package that dist, verify and find-in-zip judge), the
        # launcher's file name and the zip's folder: one rule. A package made
        # elsewhere under a refused name is one the launcher accepts and then
        # cannot write out: dist refuses it, verify and find-in-zip warn.
        zip_path = self.path("Tirvo.zip", b"the previous zip")
        for name in REFUSED_NAMES:
            with self.subTest(name=name[:12]):
                shown = '"%s"' % escaped(name)
                own = self.path(name, INSTALLER) if self.can_be_a_file(name) else self.path(name)
                for args, reason in [
                        (["pack", self.installer, "--name", name, "-o", self.previous], shown),
                        (["pack", own, "-o", self.previous], shown),
                        (self.dist_args(zip_path, launcher=own), "cannot be used in the zip"),
                        (self.dist_args(zip_path, package=self.path("odd.pak", make_package(name.encode(), INSTALLER))),
                         "will not be able to write")]:
                    self.assertIn(shown, self.assertRefusedIntact(args, reason))
                status, out, err = tool("verify", self.path("odd.pak"))
                self.assertEqual(status, 0, err)
                self.assertEqual(len(out.splitlines()), 4, out)  # name, size, hash, signed by
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn("warning: the launcher will not be able to write the installer " + shown, err)
                python_zip(self.path("odd.zip"), {"Tirvo.pak": self.read(self.path("odd.pak"))})
                status, out, err = tool("find-in-zip", self.path("odd.zip"))
                self.assertEqual(status, 0, err)
                self.assertIn("warning:", err)
                if self.can_be_a_file(name):
                    os.remove(own)
        for name in ACCEPTED_NAMES:
            with self.subTest(name=name):
                # The installer's own name into the package, the same name for
                # the launcher and the folder, and no warning anywhere.
                self.assertEqual(self.warnings_of(["pack", self.path(name, INSTALLER), "-o", self.previous]), "")
                self.assertEqual(self.read(self.previous), make_package(name.encode(), INSTALLER))
                self.assertEqual(self.warnings_of(["pack", self.installer, "--name", name, "-o", self.previous]), "")
                self.assertEqual(self.read(self.previous), make_package(name.encode(), INSTALLER))
                self.assertEqual(self.warnings_of(["verify", self.previous]), "")
                self.assertEqual(self.warnings_of(self.dist_args(zip_path, launcher=self.path(name, LAUNCHER),
                                                                 package=self.previous)), "")
                status, out, err = tool("find-in-zip", zip_path)
                self.assertEqual((status, err), (0, ""))
                self.assertIn("entry: Tirvo.pak\nentry size: %d\nname: %s\n" % (len(self.read(self.previous)), name),
                              out)
                os.remove(self.path(name))

    def can_be_a_file(self, name):
        """True when the host can hold a file of this name."""
        return name not in (".", "..") and len(name.encode()) <= 255

    def warnings_of(self, args):
        """Runs the tool, which must succeed; returns what it said on stderr."""
        status, out, err = tool(*args)
        self.assertEqual(status, 0, (out, err))
        return err

    def test_names_from_files_printed_escaped(self):
        name = b"\x1b[2J\x07\x7fsetup.exe"
        shown = "\\x1B[2J\\x07\\x7Fsetup.exe"
        package = make_package(name, INSTALLER)
        status, out, err = tool("verify", self.path("odd.pak", package))
        self.assertEqual((status, out.splitlines()[0]), (0, "name: " + shown), err)
        self.assertIn('"%s"' % shown, err)
        # Info-ZIP keeps a Latin-1 folder name's bytes as they are: not UTF-8.
        info_zip(self.path("odd.zip"), {"\x1b]0;caf\udce9/Tirvo.pak": package})
        status, out, err = tool("find-in-zip", self.path("odd.zip"))
        self.assertEqual(status, 0, err)
        self.assertEqual(out.splitlines()[:3], ["entry: \\x1B]0;caf\\xE9/Tirvo.pak", "entry size: %d" % len(package),
                                                "name: " + shown])
        if not WINE:  # Windows file names cannot hold control characters
            status, out, err = tool("verify", self.path("\x1b[2Jbad.pak", b"junk"))
            self.assertEqual(status, 1)
            self.assertIn("\\x1B[2Jbad.pak", err)
        for text in (out, err):
            self.assertNotIn("\x1b", text)


MIB = 1024 * 1024
# Memory limits are counted in the large file's size N above what the tool needs
# to start (under 10 MiB): pack holds the installer, the package and its read-back
# (3 N); dist the package, the zip, its read-back and the zip reader's copy (4 N).
LIMIT_N = 64 * MIB
LIMIT_SLACK = 16 * MIB


class LimitsTest(ToolCase):
    """Memory and the file-size limit running out, at every step where they can:
    exit 2 with the reason, no temporary file, nothing changed."""

    def setUp(self):
        super().setUp()
        if WINE:
            self.skipTest("POSIX limits")
        self.previous = self.path("Tirvo.pak", b"the previous package")
        self.previous_zip = self.path("Tirvo.zip", b"the previous zip")

    def run_limited(self, args, memory=None, file_size=None, stdout=subprocess.PIPE):
        """The tool under a memory (RLIMIT_AS) or file-size (RLIMIT_FSIZE) limit,
        SIGXFSZ and SIGPIPE at their defaults; returns (exit code, stderr)."""
        def limit():
            if memory is not None:
                resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
            if file_size is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
        result = subprocess.run([TOOL] + args, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                                preexec_fn=limit, timeout=120)
        return result.returncode, result.stderr.decode("utf-8", "replace")

    def assertFailsIntact(self, args, reason, **limits):
        before = self.snapshot()
        status, err = self.run_limited(args, **limits)
        self.assertEqual(status, 2, err)
        self.assertIn(reason, err)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertEqual(self.snapshot(), before)

    def test_memory(self):
        if self.run_limited(["--version"], memory=LIMIT_SLACK)[0] != 0:
            self.skipTest("this build cannot run under a memory limit (AddressSanitizer reserves its shadow up front)")
        installer = self.path("large.exe", INSTALLER)
        os.truncate(installer, LIMIT_N)
        package = self.path("large.pak")
        archive = self.path("large.zip")
        launcher = self.path("TirvoSetup.exe", LAUNCHER)
        self.assertEqual(tool("pack", installer, "-o", package)[0], 0)
        self.assertEqual(tool("dist", "--launcher", launcher, "--package", package, "-o", archive)[0], 0)
        pack = ["pack", installer, "-o", self.previous]
        dist = ["dist", "--launcher", launcher, "--package", package, "-o", self.previous_zip]
        for args, blocks, reason in [
                (pack, 0.5, "the installer %s could not be read: memory ran out" % installer),
                (pack, 1.5, "memory ran out building the package"),
                (pack, 2.5, "memory ran out reading back the written file"),
                (dist, 0.5, "the package %s could not be read: memory ran out" % package),
                (dist, 1.5, "memory ran out building the zip"),
                (dist, 2.5, "memory ran out reading back the written file"),
                (dist, 3.5, "memory ran out for the launcher's zip reader's copy of the package"),
                (["verify", package], 0.5, "memory ran out for its bytes: {:,} bytes (64 MiB)".format(LIMIT_N + 35)),
                (["find-in-zip", archive], 1.5, "memory ran out for the launcher's copy of the Tirvo.pak entry"),
        ]:
            with self.subTest(command=args[0], blocks=blocks):
                self.assertFailsIntact(args, reason, memory=int(blocks * LIMIT_N) + LIMIT_SLACK)

    def test_memory_before_anything(self):
        # From the narrowest address space the program starts in, where not even
        # the C++ runtime's reserve for exceptions could be made, upwards: each
        # command either does its work or says that memory ran out, and never
        # aborts.
        if self.run_limited(["--version"], memory=LIMIT_SLACK)[0] != 0:
            self.skipTest("this build cannot run under a memory limit (AddressSanitizer reserves its shadow up front)")
        start = next(kib for kib in range(1024, LIMIT_SLACK // 1024, 64)
                     if self.run_limited(["--version"], memory=kib * 1024)[0] == 0)
        package = self.path("in.pak", make_package(b"Setup.exe", INSTALLER))
        launcher = self.path("TirvoSetup.exe", LAUNCHER)
        installer = self.path("setup.exe", INSTALLER)
        commands = [(["pack", installer, "-o", self.previous], 0), (["verify", package], 0),
                    (["find-in-zip", package], 3),
                    (["dist", "--launcher", launcher, "--package", package, "-o", self.previous_zip], 0)]
        before = self.snapshot()
        ran_out = set()
        for kib in range(start - 64, start + 1024, 8):
            for args, code in commands:
                status, err = self.run_limited(args, memory=kib * 1024)
                if status == 2:
                    self.assertRegex(err, r"\Atirvo-pack[^\n]*: [^\n]*memory ran out[^\n]*\n\Z", (kib, args))
                    ran_out.add(args[0])
                else:
                    self.assertIn(status, (code, 127), (kib, args, err))
                    for path, previous in ((self.previous, b"the previous package"),
                                           (self.previous_zip, b"the previous zip")):
                        with open(path, "wb") as f:
                            f.write(previous)
                self.assertEqual(self.snapshot(), before, (kib, args))
        self.assertEqual(ran_out, {"pack", "verify", "find-in-zip", "dist"})

    def test_file_size(self):
        limit = 100 * 1024
        installer = self.path("setup.exe", INSTALLER + bytes(range(256)) * 1200)
        launcher = self.path("TirvoSetup.exe", LAUNCHER + bytes(range(256)) * 1200)
        package = self.path("in.pak", make_package(b"Setup.exe", INSTALLER))
        named = "the file-size limit of %d bytes (ulimit -f)" % limit
        for args in (["pack", installer, "-o", self.previous],
                     ["dist", "--launcher", launcher, "--package", package, "-o", self.previous_zip]):
            with self.subTest(command=args[0]):
                self.assertFailsIntact(args, named, file_size=limit)
        # verify writes nothing but its report.
        with tempfile.TemporaryFile() as report:
            self.assertFailsIntact(["verify", package], "the report could not be written to standard output: "
                                   "File too large", file_size=10, stdout=report)


class ReportTest(ToolCase):
    """A report that cannot be written to stdout (a full device, a closed pipe)
    is exit 2 with the reason on stderr; an output already in place stays, as it
    is sound, and stderr says so."""

    EPOCH = {"SOURCE_DATE_EPOCH": "1797621999"}  # so that a zip made again is the same

    def run_into(self, args, stdout):
        """The tool with stdout on the given descriptor; returns (exit code, stderr)."""
        command = (["wine", TOOL] + ["Z:" + a if a.startswith("/") else a for a in args]) if WINE else [TOOL] + args
        with tempfile.TemporaryFile() as err:
            status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=stdout, stderr=err, timeout=60,
                                    env=dict(os.environ, LC_ALL="C.UTF-8", **self.EPOCH)).returncode
            err.seek(0)
            return status, err.read().decode("utf-8", "replace").replace("\r\n", "\n")

    def closed_pipe(self):
        read, write = os.pipe()
        os.close(read)
        self.addCleanup(os.close, write)
        return write

    def test_report_lost(self):
        installer = self.path("setup.exe", INSTALLER)
        package = self.path("in.pak", make_package(b"Setup.exe", INSTALLER))
        python_zip(self.path("in.zip"), {"Tirvo.pak": self.read(package)})
        dist = ["dist", "--launcher", self.path("TirvoSetup.exe", LAUNCHER), "--package", package, "-o"]
        self.assertEqual(tool(*dist, self.path("reference.zip"), env=self.EPOCH)[0], 0)
        # What each command that writes puts in place before its report.
        written = {"pack": ("Tirvo.pak", "the package", make_package(b"setup.exe", INSTALLER)),
                   "dist": ("Tirvo.zip", "the zip", self.read(self.path("reference.zip")))}
        commands = [["--version"], ["--help"], ["pack", "--help"], ["verify", package],
                    ["find-in-zip", self.path("in.zip")], ["pack", installer, "-o", self.path("Tirvo.pak")],
                    dist + [self.path("Tirvo.zip")]]
        full = open("/dev/full", "wb")
        self.addCleanup(full.close)
        # Wine reports its own error codes, not the system's words.
        outputs = [("full device", full.fileno(), "" if WINE else ": No space left on device")]
        if not WINE:
            outputs.append(("closed pipe", self.closed_pipe(), ": Broken pipe"))
        for where, stdout, why in outputs:
            for args in commands:
                with self.subTest(args=args[:2], stdout=where):
                    self.path("Tirvo.pak", b"the previous package")
                    self.path("Tirvo.zip", b"the previous zip")
                    before = self.snapshot()
                    status, err = self.run_into(args, stdout)
                    self.assertEqual(status, 2, err)
                    self.assertIn("the report could not be written to standard output" + why, err)
                    self.assertEqual(err.count("\n"), 1, err)
                    if args[0] in written and "-o" in args:
                        name, what, data = written[args[0]]
                        shown = ("Z:" if WINE else "") + self.path(name)
                        self.assertIn("; %s %s is in place, complete and sound" % (what, shown), err)
                        before[name] = fingerprint_of(data)
                    else:
                        self.assertIn("; nothing was written", err)
                    self.assertEqual(self.snapshot(), before)


EVIL = "x\x1b[41mEVIL"  # turns a terminal's background red
EVIL_SHOWN = "x\\x1B[41mEVIL"


class EscapingTest(ToolCase):
    """Every refusal that holds a name or a path prints it escaped: no escape
    sequence from the command line or a file reaches the terminal."""

    def test_refusals(self):
        installer = self.path("setup.exe", INSTALLER)
        launcher = self.path("TirvoSetup.exe", LAUNCHER)
        package = self.path("in.pak", make_package(b"Setup.exe", INSTALLER))
        previous = self.path("Tirvo.pak", b"the previous package")
        zip_path = self.path("Tirvo.zip", b"the previous zip")
        missing = self.path(EVIL + " missing")
        evil = self.path(EVIL)  # a folder, on POSIX
        evil_name = self.path("odd.pak", make_package(EVIL.encode(), INSTALLER))

        # Windows opens no folder first: the temporary file is the first thing made.
        no_folder = "cannot create a temporary file" if WINE else "cannot open the folder"

        def dist(*options, launcher=launcher, package=package, output=zip_path):
            return ["dist", "--launcher", launcher, "--package", package, "-o", output] + list(options)
        cases = [
            (["pack", installer, "--name", EVIL, "-o", previous], "control character"),
            (["pack", self.path(EVIL + ".exe"), "-o", previous], "control character"),
            (["pack", installer, "--name", EVIL + "/a:b", "--allow-rename", "-o", previous], "control character"),
            (["pack", missing + "/setup.exe", "-o", previous], "cannot be opened"),
            (["pack", installer, "-o", missing + "/Tirvo.pak"], no_folder),
            (["pack", installer, "-o", previous, "--" + EVIL], "unknown option"),
            ([EVIL], "unknown command"),
            (dist(EVIL), "unexpected argument"),
            (dist(launcher=self.path(EVIL + ".exe")), "cannot be used in the zip"),
            (dist(package=missing + "/in.pak"), "cannot be opened"),
            (dist(package=evil_name), "will not be able to write"),
            (dist(output=missing + "/Tirvo.zip"), no_folder),
            (["verify", missing + "/Tirvo.pak"], "cannot be opened"),
            (["find-in-zip", missing + "/Tirvo.zip"], "cannot be opened"),
        ]
        if not WINE:  # Windows file names cannot hold control characters
            os.mkdir(evil)
            cases += [
                (["pack", self.path(EVIL + "/setup.exe", b"ZM"), "-o", previous], "not a Windows program"),
                (["pack", installer, "-o", evil], "is a folder"),
                (["pack", installer, "-o", self.path(EVIL + "/../setup.exe")], "same file as the input"),
                (dist(launcher=self.path(EVIL + "/readme.txt", b"hello")), "not a Windows program"),
                (dist(package=self.path(EVIL + "/damaged.pak", b"junk")), "damaged", 1),
                (["verify", self.path(EVIL + "/damaged.pak")], "damaged", 1),
                (["find-in-zip", self.path(EVIL + "/damaged.pak")], "not a zip file", 3),
            ]
        for case in cases:
            args, reason, code = case if len(case) == 3 else case + (2,)
            with self.subTest(args=args[:2], reason=reason):
                err = self.assertRefusedIntact(args, reason, code)
                self.assertIn(EVIL_SHOWN, err)
                self.assertNotIn("\x1b", err)
        status, out, err = tool("dist", "--launcher", launcher, "--package", package, "-o", zip_path,
                                env={"SOURCE_DATE_EPOCH": EVIL})
        self.assertEqual(status, 2)
        self.assertIn(EVIL_SHOWN, err)
        self.assertNotIn("\x1b", err)


# The codes a signed launcher shows (the end-to-end signed pairs meet them too).
NOT_SIGNED, ANOTHER_SIGNER, CHANGED_AFTER_SIGNING = 0x800B0100, 0x800B0004, 0x80096010
NO_SIGNER = 0x80096004
TABLE_REFUSALS = {
    "padding byte": "the padding after the signature holds bytes other than zero",
    "first padding byte": "the padding after the signature holds bytes other than zero",
    "bytes after the entry": "the certificate table holds bytes after the signature's entry",
    "two entries": "the certificate table holds bytes after the signature's entry",
    "entry not at the end": "bytes follow the certificate table, outside the signature",
}


# On Linux the tool refuses each of these as a signed launcher does; under Wine the
# Windows tool hears Wine's verifier, whose codes differ and which does not compare
# the messageDigest attribute (so it accepts that one, as the launcher under Wine
# does; Windows refuses it).
NO_CERTIFICATE_VERIFIES = 0x80096004
CRAFTED_REFUSALS = {
    "A, no authenticated attributes": ("the signature has no authenticated attributes, which Authenticode requires",
                                       NO_CERTIFICATE_VERIFIES),
    "A, two signer infos": ("the signature holds 2 signer infos, where Authenticode has exactly one",
                            NO_CERTIFICATE_VERIFIES),
    "A, another file's messageDigest": ("the signed digest does not match the signed content (its messageDigest "
                                        "attribute)", NO_CERTIFICATE_VERIFIES),
}
CRAFTED_REFUSALS_WINE = {
    "A, no authenticated attributes": ("the signature does not verify", NO_CERTIFICATE_VERIFIES),
    "A, two signer infos": ("the signature does not verify", 0x00000057),
}


class SignatureTest(ToolCase):
    """Who signed the installer (verify) and whether a signed launcher runs it
    (dist), judged as the launcher judges them, on a small real PE image signed by
    osslsigncode with throwaway certificates A, B, A renewed (A's common name on
    another key) and a twin of A (its subject and serial number, another key)."""

    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.TemporaryDirectory()
        work = cls.keys.name
        a = signing.make_certificate(work, "Tirvo Test A")
        b = signing.make_certificate(work, "Tirvo Test B")
        renewed = signing.make_certificate(work, "Tirvo Test A", "renewed")
        twin = signing.make_twin(work, a)
        cls.fingerprints = {name: signing.certificate_fingerprint(c[0])
                            for name, c in (("A", a), ("B", b), ("A renewed", renewed), ("twin", twin))}
        # Each image signed as a launcher (with its version record) and as an
        # installer (without: pack and dist refuse the launcher as an installer).
        cls.launchers = cls.signed_images(work, signing.minimal_pe(LAUNCHER_VERSION), a, b, renewed, twin)
        cls.images = cls.signed_images(work, signing.minimal_pe(), a, b, renewed, twin)

    @staticmethod
    def signed_images(work, image, a, b, renewed, twin):
        unsigned = os.path.join(work, "unsigned.exe")
        with open(unsigned, "wb") as f:
            f.write(image)

        def signed(certificate, source=unsigned, nest=False):
            target = os.path.join(work, "signed.exe")
            signing.sign(certificate, source, target, nest)
            with open(target, "rb") as f:
                return f.read()

        images = {"unsigned": image, "A": signed(a), "B": signed(b), "twin": signed(twin), "A renewed": signed(renewed)}
        with open(os.path.join(work, "a.exe"), "wb") as f:
            f.write(images["A"])
        images["A, nested B"] = signed(b, os.path.join(work, "a.exe"), nest=True)
        images["A, changed"] = signing.with_one_byte_changed(images["A"])
        images["garbled"] = signing.with_signature_garbled(images["A"])
        # Made by A's key, over a digest that is not the image's; and a signature
        # value no key made, with A's certificate the only one that could have.
        images["A, digest re-signed"] = signing.with_image_digest_resigned(images["A"], a)
        images["A, value flipped"] = signing.with_signature_value_flipped(images["A"])
        for name, variant in signing.table_variants(images["A"]).items():
            images["A, " + name] = variant
        # Signatures no signing tool makes, which the launcher refuses.
        with open(os.path.join(work, "other.exe"), "wb") as f:
            f.write(signing.with_one_byte_changed(image))
        images["A, no authenticated attributes"] = signing.without_authenticated_attributes(images["A"], a)
        images["A, two signer infos"] = signing.with_two_signer_infos(images["A"])
        images["A, another file's messageDigest"] = signing.with_signer_info_of(
            images["A"], signed(a, os.path.join(work, "other.exe")))
        return images

    @classmethod
    def tearDownClass(cls):
        cls.keys.cleanup()

    def signer(self, name, common_name="Tirvo Test A"):
        fingerprint = self.fingerprints[name]
        return "%s, certificate SHA-256 %s (%s)" % (common_name, fingerprint.replace(":", "").lower(), fingerprint)

    def refusal(self, image):
        """What a signed launcher says of the image's signature: (why, its code),
        or None when it accepts it."""
        if image.startswith("A, ") and image[3:] in TABLE_REFUSALS:
            return TABLE_REFUSALS[image[3:]], NOT_SIGNED
        crafted = CRAFTED_REFUSALS_WINE if WINE else CRAFTED_REFUSALS
        if image in crafted:
            return crafted[image]
        return {"A, changed": ("changed after signing", CHANGED_AFTER_SIGNING),
                "A, digest re-signed": ("changed after signing", CHANGED_AFTER_SIGNING),
                # The Windows build words WinVerifyTrust's answer, the Linux one its own finding.
                "A, value flipped": ("the signature does not verify" if WINE else
                                     "no certificate in the signature has the key that made it", NO_SIGNER),
                "garbled": ("the signature's entry is not one PKCS#7 message and its padding", NOT_SIGNED),
                "unsigned": ("not signed", NOT_SIGNED)}.get(image)

    def signer_line(self, image):
        if image == "unsigned":
            return "nobody (the installer is not signed)"
        if self.refusal(image):
            return "broken signature: %s (0x%08X)" % self.refusal(image)
        # The twin's own certificate, though the message carries A's too.
        return {"A": self.signer("A"), "A, nested B": self.signer("A"), "B": self.signer("B", "Tirvo Test B"),
                "twin": self.signer("twin"), "A renewed": self.signer("A renewed"),
                "A, another file's messageDigest": self.signer("A")}[image]

    def test_verify_says_what_the_launcher_concludes(self):
        for image in self.images:
            with self.subTest(installer=image):
                payload = self.images[image]
                status, out, err = tool("verify", self.path("Tirvo.pak", make_package(b"Setup.exe", payload)))
                self.assertEqual((status, out), (0, "name: Setup.exe\nsize: %d\nhash: 0x%08x\nsigned by: %s\n"
                                                 % (len(payload), fnv1a32(payload), self.signer_line(image))), err)
                if image != "unsigned" and self.refusal(image):
                    self.assertIn("warning: a signed launcher refuses the installer: %s (0x%08X)"
                                  % self.refusal(image), err)
                else:
                    self.assertEqual(err, "")

    def test_dist_refuses_what_the_signed_launcher_would(self):
        # The code each pair gets from the launcher under Wine.
        cases = [("unsigned", "unsigned", 0), ("unsigned", "A", 0), ("unsigned", "garbled", 0),
                 ("unsigned", "A, changed", 0), ("A", "A", 0), ("A", "A, nested B", 0),
                 ("A", "unsigned", NOT_SIGNED), ("A", "B", ANOTHER_SIGNER), ("A", "twin", ANOTHER_SIGNER),
                 # The name is the publisher's to keep; the certificate is what signed launchers compare.
                 ("A", "A renewed", ANOTHER_SIGNER),
                 ("A", "A, changed", CHANGED_AFTER_SIGNING), ("A", "garbled", NOT_SIGNED),
                 ("A", "A, digest re-signed", CHANGED_AFTER_SIGNING), ("A", "A, value flipped", NO_SIGNER),
                 ("A, changed", "A", CHANGED_AFTER_SIGNING), ("A, bytes after the entry", "A", NOT_SIGNED)]
        cases += [("A", "A, " + name, NOT_SIGNED) for name in TABLE_REFUSALS]
        crafted = CRAFTED_REFUSALS_WINE if WINE else CRAFTED_REFUSALS
        cases += [("A", image, code) for image, (_, code) in crafted.items()]
        for launcher, installer, code in cases:
            with self.subTest(launcher=launcher, installer=installer):
                if os.path.exists(self.path("Tirvo.zip")):
                    os.remove(self.path("Tirvo.zip"))
                result = tool("dist", "--launcher", self.path("TirvoSetup.exe", self.launchers[launcher]),
                              "--package", self.path("in.pak", make_package(b"Setup.exe", self.images[installer])),
                              "-o", self.path("Tirvo.zip"))
                if code == 0:
                    self.assertEqual(result[0], 0, result)
                    continue
                if self.refusal(launcher):
                    self.assertRefused(result, 2, "the launcher's own signature fails: %s (0x%08X)"
                                       % self.refusal(launcher))
                else:
                    self.assertRefused(result, 2, "the launcher is signed by " + self.signer("A"))
                    self.assertIn("the launcher would refuse to run it, with 0x%08X" % code, result[2])
                    if self.refusal(installer):
                        self.assertIn(self.refusal(installer)[0], result[2])
                    if installer == "twin":
                        self.assertIn("signed by " + self.signer("twin"), result[2])
                self.assertOnlyFiles("TirvoSetup.exe", "in.pak")


    def test_check_and_dist_on_the_pair(self):
        unsigned_launcher = ("the installer is signed by %s, but the launcher is not signed: an unsigned launcher "
                             "runs any installer put beside it, and SmartScreen judges it as unsigned" % self.signer("A"))
        cases = [
            ("unsigned", "A", 0, "warning  signatures: " + unsigned_launcher),
            ("A", "A", 0, "ok       signatures: both are signed by " + self.signer("A")),
            ("A", "unsigned", 2, "FAILED   signatures: the launcher is signed by %s, and the installer in the package "
                                 "is not signed: the launcher would refuse to run it, with 0x800B0100" % self.signer("A")),
            ("A, bytes after the entry", "A", 2, "FAILED   signatures: the launcher's own signature fails: the "
                                                 "certificate table holds bytes after the signature's entry "
                                                 "(0x800B0100): it would refuse to run any installer"),
        ]
        for launcher, installer, code, line in cases:
            with self.subTest(launcher=launcher, installer=installer):
                archive = self.path("Tirvo.zip")
                python_zip(archive, {"TirvoSetup.exe": self.launchers[launcher],
                                     "Tirvo.pak": make_package(b"Setup.exe", self.images[installer])})
                status, out, err = tool("check", archive)
                self.assertEqual(status, code, out + err)
                self.assertTrue(out.splitlines()[3].startswith(line), out)
                os.remove(archive)
        # dist says the same, and writes the zip.
        result = tool("dist", "--launcher", self.path("TirvoSetup.exe", self.launchers["unsigned"]),
                      "--package", self.path("in.pak", make_package(b"Setup.exe", self.images["A"])),
                      "-o", self.path("Tirvo.zip"))
        self.assertEqual(result[:2][0], 0, result)
        self.assertEqual(result[2], "tirvo-pack dist: warning: " + unsigned_launcher +
                         " (sign the launcher with the installer's certificate)\n")


class UncoveredSignatureDataTest(ToolCase):
    """Data a signature carries without covering it: an unsigned attribute, a
    certificate on no signer's chain. Windows and the launcher accept them, and so
    does the tool; verify warns of each, with its size. And a signer info copied
    from another file's signature, which Windows and the Linux tool refuse."""

    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.TemporaryDirectory()
        work = cls.keys.name
        a = signing.make_certificate(work, "Tirvo Test A")
        b = signing.make_certificate(work, "Tirvo Test B")
        cls.b_certificate = signing.der(b[0])

        def signed(certificate, data, nest=False):
            source, target = os.path.join(work, "source.exe"), os.path.join(work, "signed.exe")
            with open(source, "wb") as f:
                f.write(data)
            signing.sign(certificate, source, target, nest)
            with open(target, "rb") as f:
                return f.read()

        signed_a = signed(a, INSTALLER)
        cls.images = {
            "A": signed_a,
            "A, nested B": signed(b, signed_a, nest=True),
            "A, tagged": signing.with_unsigned_attribute(signed_a, b"\x2a\x03\x04", 4096),
            "A, with B's certificate": signing.with_extra_certificate(signed_a, cls.b_certificate),
            "A, another file's signer info": signing.with_signer_info_of(
                signed_a, signed(a, signing.with_one_byte_changed(INSTALLER))),
        }
        cls.launcher = signed(a, LAUNCHER)

    @classmethod
    def tearDownClass(cls):
        cls.keys.cleanup()

    def verify(self, image):
        return tool("verify", self.path("Tirvo.pak", make_package(b"Setup.exe", self.images[image])))

    def test_verify_warns_with_sizes_and_refuses_nothing(self):
        certificate = "{:,}".format(len(self.b_certificate))
        cases = [
            ("A", []),
            # Timestamps, countersignatures and nested signatures are what unsigned
            # attributes are for.
            ("A, nested B", []),
            # 2 + 5 (1.2.3.4) + 4 + 4 + 4 + 4096: the attribute, header included.
            ("A, tagged", ["the installer's signature carries an unsigned attribute 1.2.3.4, 4,113 bytes (4 KiB) "
                           "that the signature does not cover (Windows and the launcher accept it)"]),
            ("A, with B's certificate", ['the installer\'s signature carries a certificate of "Tirvo Test B" on no '
                                         "signer's chain, %s bytes" % certificate]),
        ]
        for image, warnings in cases:
            with self.subTest(installer=image):
                status, out, err = self.verify(image)
                self.assertEqual(status, 0, err)
                self.assertIn("signed by: Tirvo Test A, certificate SHA-256", out)
                self.assertEqual(len(err.splitlines()), len(warnings), err)
                for warning in warnings:
                    self.assertIn("warning: " + warning, err)
                result = tool("dist", "--launcher", self.path("TirvoSetup.exe", self.launcher),
                              "--package", self.path("in.pak", make_package(b"Setup.exe", self.images[image])),
                              "-o", self.path("Tirvo.zip"))
                self.assertEqual(result[0], 0, result)
                os.remove(self.path("Tirvo.zip"))

    def test_another_files_signer_info_is_refused(self):
        # Wine's WinVerifyTrust does not compare the signer info's messageDigest
        # with the content it signs: under Wine, the Windows tool names A as the
        # signer. Windows refuses the file, and so does the Linux tool.
        if WINE:
            self.skipTest("Wine's verifier accepts a signer info copied from another file")
        status, out, err = self.verify("A, another file's signer info")
        self.assertEqual(status, 0, err)
        self.assertRegex(out, r"signed by: broken signature: .* \(0x80096004\)\n")
        result = tool("dist", "--launcher", self.path("TirvoSetup.exe", self.launcher),
                      "--package", self.path("in.pak", make_package(b"Setup.exe", self.images["A, another file's signer info"])),
                      "-o", self.path("Tirvo.zip"))
        self.assertRefused(result, 2, "the launcher would refuse to run it, with 0x80096004")


def program(field=None, value=None):
    """INSTALLER with one header field changed (see signing.with_header_field)."""
    return INSTALLER if field is None else signing.with_header_field(INSTALLER, field, value)


class RefusalTest(ToolCase):
    """pack and dist accept only what the launcher can start, and name a file given
    in the wrong place for what it is; verify warns of the same faults."""

    def shown(self, name):
        """The path of name in the folder as the tool shows it: under Wine, on drive Z:."""
        return ("Z:" if WINE else "") + self.path(name)

    def test_installers_that_cannot_run(self):
        zip_bytes = self.path("in.zip")
        python_zip(zip_bytes, {"Tirvo.pak": make_package(b"Setup.exe", INSTALLER)})
        cases = [
            (b"MZ", "is not a Windows program: no PE header"),
            (program("characteristics", 0x2022), "is a DLL, not a program"),
            (program("characteristics", 0x0020), "is not a Windows program: its PE header does not mark it executable"),
            (program("machine", 0x1C0), "is a program for machine 0x01C0, not for x86"),
            (program("subsystem", 10), "is not a desktop program: its subsystem is 10 (an EFI application)"),
            # Neither starts with "MZ": the launcher refuses such a package as damaged.
            (self.read(zip_bytes), "is a zip, not a program"),
            (make_package(b"Setup.exe", INSTALLER), "is a package, not a program"),
        ]
        for data, reason in cases:
            with self.subTest(reason=reason):
                self.assertRefused(self.pack("Setup.exe", data), 2, "the installer %s %s" % (self.shown("Setup.exe"),
                                                                                         reason))
                self.assertOnlyFiles("Setup.exe", "in.zip")
                if not data.startswith(b"MZ"):
                    continue
                # A package made elsewhere: dist refuses it, verify warns.
                made = make_package(b"Setup.exe", data)
                self.assertRefused(self.dist(package=made), 2, "the installer in the package %s %s"
                                   % (self.shown("in.pak"), reason))
                status, out, err = tool("verify", self.path("in.pak"))
                self.assertEqual(status, 0, err)
                self.assertIn("warning: the installer " + reason, err)
                os.remove(self.path("in.pak"))
                os.remove(self.path("TirvoSetup.exe"))
        self.assertOnlyFiles("Setup.exe", "in.zip")

    def test_arm64_accepted_with_a_warning(self):
        arm64 = program("machine", 0xAA64)
        warning = "is a program for ARM64: it runs on ARM64 Windows only"
        status, out, err = self.pack("Setup.exe", arm64)
        self.assertEqual(status, 0, err)
        self.assertIn("warning: the installer %s %s" % (self.shown("Setup.exe"), warning), err)
        for result in (self.dist(package=self.read(self.path("Tirvo.pak"))), tool("verify", self.path("Tirvo.pak"))):
            self.assertEqual(result[0], 0, result)
            self.assertIn(warning, result[2])
            self.assertEqual(result[2].count("\n"), 1, result[2])

    def test_names_without_exe(self):
        # The shell runs a file by its extension: "Tirvo Pro" fails with 1155, and
        # .bat or .msi over a PE finds the wrong handler.
        for name in ["Tirvo Pro", "setup.bat", "setup.msi", "setup.exe.txt", "setup.e?e"]:
            with self.subTest(name=name):
                fix = 'add .exe, as in tirvo-pack pack --name "%s.exe"' % name
                self.assertRefused(self.pack("Setup.exe", INSTALLER, "--name", name, "--allow-rename"), 2,
                                   'the installer\'s name "%s" does not end in .exe' % name)
                self.assertRefused(self.pack("Setup.exe", INSTALLER, "--name", name), 2, fix)
                self.assertOnlyFiles("Setup.exe")
                self.assertRefused(self.dist(package=make_package(name.encode(), INSTALLER)), 2,
                                   "does not end in .exe, so Windows would not start it as a program")
                status, out, err = tool("verify", self.path("in.pak"))
                self.assertEqual(status, 0, err)
                self.assertIn("warning: the installer's name", err)
                os.remove(self.path("in.pak"))
                os.remove(self.path("TirvoSetup.exe"))

    def test_launcher_is_a_tirvo_launcher(self):
        package = self.path("in.pak", make_package(b"Setup.exe", INSTALLER))
        python_zip(self.path("in.zip"), {"Tirvo.pak": self.read(package)})
        other = dict(LAUNCHER_VERSION, ProductName="Setup Pro", OriginalFilename="setup64.exe")
        damaged = bytearray(LAUNCHER)
        at = damaged.index("VS_VERSION_INFO".encode("utf-16-le")) - 6
        damaged[at:at + 2] = b"\xff\xff"  # the record's length runs past its resource
        cases = [
            (INSTALLER, "is a Windows program, but not the Tirvo launcher: it has no version record naming "
                        'the product "Tirvo" and the original file "TirvoSetup.exe"'),
            (signing.minimal_pe(other), 'its version record names the product "Setup Pro" and the original file '
                                        '"setup64.exe", where the launcher\'s names the product "Tirvo"'),
            (signing.minimal_pe(dict(LAUNCHER_VERSION, ProductName="Tirvo Pro")), 'the product "Tirvo Pro"'),
            # Explorer shows 255 units of a version string: so many, and no more.
            (signing.minimal_pe(dict(LAUNCHER_VERSION, ProductName="P" * 254 + "Q" + "R" * 45)),
             'the product "%s" and' % ("P" * 254 + "Q")),
            (bytes(damaged), "it has no version record naming"),
            (self.read(package), "is a package, not the launcher (give it with --package)"),
            (self.read(self.path("in.zip")), "is a zip, not the launcher"),
            (program("characteristics", 0x2022), "is a DLL, not a program"),
        ]
        for data, reason in cases:
            with self.subTest(reason=reason[:30]):
                launcher = self.path("setup64.exe", data)
                err = self.assertRefusedIntact(["dist", "--launcher", launcher, "--package", package, "-o",
                                                self.path("Tirvo.zip")], reason)
                self.assertIn("the launcher %s is " % self.shown("setup64.exe"), err)
                self.assertOnlyFiles("in.pak", "in.zip", "setup64.exe")
        real = os.environ.get("TIRVO_LAUNCHER_BUILT", "")
        if not os.path.isfile(real):
            self.skipTest("no launcher built beside this tool")
        status, out, err = tool("dist", "--launcher", real, "--package", package, "-o", self.path("Tirvo.zip"))
        self.assertEqual((status, err), (0, ""))

    @posix_only
    def test_damaged_version_records(self):
        # Each 16-bit field of the resource tree and of the record's outer blocks
        # set to 0xFFFF in turn: refused or accepted, never read past (the
        # sanitizer build runs this too).
        package = self.path("in.pak", make_package(b"Setup.exe", INSTALLER))
        image = signing.minimal_pe(LAUNCHER_VERSION)
        record_end = image.index("040904B0".encode("utf-16-le")) + 64  # the tree, and the record's outer blocks
        outcomes = set()
        for at in range(0x400, record_end, 2):
            launcher = self.path("TirvoSetup.exe", image[:at] + b"\xff\xff" + image[at + 2:])
            status, out, err = tool("dist", "--launcher", launcher, "--package", package, "-o",
                                    self.path("Tirvo.zip"))
            self.assertIn(status, (0, 2), err)
            outcomes.add(status)
        self.assertEqual(outcomes, {0, 2})

    def test_the_launcher_is_no_installer(self):
        # Packed as its own installer, the launcher would look for Tirvo.pak
        # beside its staged copy and tell every user it is missing.
        reason = "is the Tirvo launcher itself, not an installer"
        self.assertRefused(self.pack("TirvoSetup.exe", LAUNCHER), 2, "the installer %s %s" % (
            self.shown("TirvoSetup.exe"), reason))
        self.assertOnlyFiles("TirvoSetup.exe")
        os.remove(self.path("TirvoSetup.exe"))
        self.assertRefused(self.dist(package=make_package(b"Setup.exe", LAUNCHER)), 2, reason)
        status, out, err = tool("verify", self.path("in.pak"))
        self.assertEqual(status, 0, err)
        self.assertIn("warning: the installer " + reason, err)

    def test_file_judged_before_its_name(self):
        # Adding .exe to the name is no help for a file that is no program.
        msi = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(504)
        os.mkdir(self.path("build"))
        cases = [
            (self.path("acme.nsi", b"OutFile acme.exe\nSection\nSectionEnd\n"), "is an NSIS script, not a program"),
            (self.path("acme.iss", b"[Setup]\n"), "is an Inno Setup script, not a program"),
            (self.path("install.bat", b"@echo off\n"), "is a script, not a program"),
            (self.path("Acme.msi", msi), "is an MSI package (a compound file), not a program"),
            (self.path("acme.dll", program("characteristics", 0x2022)), "is a DLL, not a program"),
            (self.path("notes.txt", b"hello"), 'is not a Windows program: it does not start with "MZ"'),
            (self.path("build"), "is a folder"),
            (self.path("missing"), "cannot be opened"),
        ]
        for path, reason in cases:
            with self.subTest(reason=reason):
                err = self.assertRefusedIntact(["pack", path, "-o", self.path("Tirvo.pak")], reason)
                self.assertNotIn(".exe, as in", err)
                self.assertNotIn("Tirvo.pak", os.listdir(self.folder.name))
        # A name that no file on Windows can have is the name's fault first.
        self.assertRefusedIntact(["pack", self.path("notes.txt"), "--name", "CON.exe", "-o", self.path("Tirvo.pak")],
                                 "device name")

    def test_wrong_kind_of_package(self):
        python_zip(self.path("Tirvo.zip"), {"Tirvo.pak": make_package(b"Setup.exe", INSTALLER)})
        for given, reason in [(self.path("setup.exe", INSTALLER),
                               "setup.exe: a program, not a package (tirvo-pack pack makes a package from it)"),
                              (self.path("Tirvo.zip"),
                               "Tirvo.zip: a zip, not a package (tirvo-pack find-in-zip checks the package in it)")]:
            with self.subTest(given=os.path.basename(given)):
                self.assertRefusedIntact(["dist", "--launcher", self.path("TirvoSetup.exe", LAUNCHER), "--package",
                                          given, "-o", self.path("out.zip")], reason, code=1)


def real_installers():
    """The real installers the Windows tree builds, {name: path}, those built:
    "x64" and "x86" (the end-to-end tests' installer), "sample", and the NSIS
    installers "nsis-wizard" and "nsis-bootstrapper" (32-bit)."""
    names = ["x64", "x86", "nsis-wizard", "nsis-bootstrapper", "sample"]
    paths = os.environ.get("TIRVO_INSTALLERS_BUILT", "").split(os.pathsep)
    return {name: path for name, path in zip(names, paths) if os.path.isfile(path)}


def u16(image, at):
    return struct.unpack_from("<H", image, at)[0]


def u32(image, at):
    return struct.unpack_from("<I", image, at)[0]


def put(image, at, value, size=4):
    return image[:at] + value.to_bytes(size, "little") + image[at + size:]


def pe_layout(image):
    """(COFF header, optional header, section table, section count) offsets of a PE image."""
    coff = u32(image, 0x3C) + 4
    optional = coff + 20
    return coff, optional, optional + u16(image, coff + 16), u16(image, coff + 2)


def optional_field(at, size=4):
    """A change of the optional header's field at offset at: image, value -> image."""
    return lambda image, value: put(image, pe_layout(image)[1] + at, value, size)


def section_field(index, at):
    """A change of field at of section header index (-1: the last)."""
    def change(image, value):
        _, _, table, count = pe_layout(image)
        return put(image, table + 40 * (index % count) + at, value)
    return change


def section(image, index):
    """(VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData) of section header index."""
    _, _, table, count = pe_layout(image)
    return struct.unpack_from("<IIII", image, table + 40 * (index % count) + 8)


def last_with_data(image):
    """The index of the last section whose raw data lies last in the file."""
    count = pe_layout(image)[3]
    return max(range(count), key=lambda i: section(image, i)[3] + section(image, i)[2])


def directory_address(index):
    def change(image, value):
        _, optional, _, _ = pe_layout(image)
        count_at = optional + (108 if u16(image, optional) == 0x20B else 92)
        return put(image, count_at + 4 + 8 * index, value)
    return change


# Variants of a real installer that Windows refuses to load or that die before
# their first window: (what, installer, change, what the tool says).
DAMAGED_PROGRAMS = [
    ("PE32+ for x86", "x64", lambda i: put(i, pe_layout(i)[0], 0x14C, 2),
     "its optional header is PE32+ (64-bit), but its machine 0x014C (x86) takes PE32"),
    ("PE32 for x64", "x86", lambda i: put(i, pe_layout(i)[0], 0x8664, 2),
     "its optional header is PE32 (32-bit), but its machine 0x8664 (x64) takes PE32+"),
    ("SizeOfOptionalHeader 70", "x64", lambda i: put(i, pe_layout(i)[0] + 16, 70, 2),
     "its PE optional header is cut short, of an unknown kind, or too short for its fields"),
    ("SizeOfOptionalHeader 0xFFFF", "x64", lambda i: put(i, pe_layout(i)[0] + 16, 0xFFFF, 2),
     "its 19 section headers run past the end of its headers"),
    ("SizeOfOptionalHeader 0xFFFF, x86", "x86", lambda i: put(i, pe_layout(i)[0] + 16, 0xFFFF, 2),
     "section headers run past the end of its headers"),
    ("NumberOfSections 0xFFFF", "x64", lambda i: put(i, pe_layout(i)[0] + 2, 0xFFFF, 2),
     "its 65535 section headers run past the end of its headers (SizeOfHeaders 0x"),
    ("cut to 437 bytes", "x64", lambda i: i[:437], "is cut short: it has 437 bytes, and its headers call for"),
    ("cut in half", "x64", lambda i: i[:len(i) // 2], "is cut short: it has"),
    ("cut in half, x86", "x86", lambda i: i[:len(i) // 2], "is cut short: it has"),
    ("last byte of its sections missing", "x64",
     lambda i: i[:sum(section(i, last_with_data(i))[2:]) - 1], "is cut short"),
    ("section count lowered", "x64", lambda i: put(i, pe_layout(i)[0] + 2, pe_layout(i)[3] - 1, 2),
     "in memory, but its SizeOfImage is 0x"),
    ("section table shifted", "x64", lambda i: put(i, pe_layout(i)[0] + 16, u16(i, pe_layout(i)[0] + 16) + 8, 2),
     "its section header 1 of"),
    ("SizeOfImage a section larger", "x64", lambda i: optional_field(56)(i, u32(i, pe_layout(i)[1] + 56) + 0x1000),
     "in memory, but its SizeOfImage is 0x"),
    ("SizeOfImage not aligned", "x64", lambda i: optional_field(56)(i, u32(i, pe_layout(i)[1] + 56) - 0x200),
     "its alignments are not as the PE format requires"),
    ("SectionAlignment not a power of 2", "x64", lambda i: optional_field(32)(i, 0x1800),
     "its alignments are not as the PE format requires (SectionAlignment 0x1800"),
    ("FileAlignment 256", "x64", lambda i: optional_field(36)(i, 0x100), "FileAlignment 0x100"),
    ("SizeOfHeaders not aligned", "x86", lambda i: optional_field(60)(i, u32(i, pe_layout(i)[1] + 60) + 4),
     "its alignments are not as the PE format requires"),
    ("a gap after the first section", "x64", lambda i: section_field(1, 12)(i, section(i, 1)[1] + 0x1000),
     "its section header 2 of"),
    ("sections out of order", "x64",
     lambda i: section_field(1, 12)(section_field(0, 12)(i, section(i, 1)[1]), section(i, 0)[1]),
     "its section header 1 of"),
    ("raw data unaligned", "x86", lambda i: section_field(0, 20)(i, section(i, 0)[3] + 1), "its section header 1 of"),
    ("raw data past the end", "x64", lambda i: section_field(-1, 20)(i, len(i) - len(i) % 0x200),
     "is cut short"),
    ("entry point 0", "x64", lambda i: optional_field(16)(i, 0), "its entry point 0x0 lies in none of its sections"),
    ("entry point past the image", "x86", lambda i: optional_field(16)(i, u32(i, pe_layout(i)[1] + 56)),
     "lies in none of its sections"),
    ("entry point's section not executable", "x64",
     lambda i: section_field(0, 36)(i, u32(i, pe_layout(i)[2] + 36) & ~0x20000000),
     "lies in section 1, which is not marked executable"),
    ("import table past the image", "x64", lambda i: directory_address(1)(i, u32(i, pe_layout(i)[1] + 56)),
     "its import table lies outside the image"),
    ("e_lfanew past the end", "x64", lambda i: put(i, 0x3C, len(i)), "no PE header"),
    ("a DLL", "x64", lambda i: put(i, pe_layout(i)[0] + 18, u16(i, pe_layout(i)[0] + 18) | 0x2000, 2),
     "is a DLL, not a program"),
    ("a driver", "x86", lambda i: optional_field(68, 2)(i, 1), "its subsystem is 1"),
]


class RealProgramTest(ToolCase):
    """The programs the Windows loader refuses, as variants of real installers:
    pack and dist refuse each, verify warns; the installers as built pass all
    three, with data after the image too."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.installers = {}
        for name, path in real_installers().items():
            with open(path, "rb") as f:
                cls.installers[name] = f.read()

    def shown(self, name):
        return ("Z:" if WINE else "") + self.path(name)

    def test_real_installers_pass(self):
        if not self.installers:
            self.skipTest("no installer built by a Windows tree beside this one")
        overlay = bytes(range(256)) * 65536  # 16 MiB, as an installer's archive
        cases = dict(self.installers)
        if "x64" in cases:
            cases["x64 with an archive after it"] = cases["x64"] + overlay
        for name, image in cases.items():
            with self.subTest(installer=name):
                status, out, err = self.pack("Setup.exe", image)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(tool("verify", self.path("Tirvo.pak"))[::2], (0, ""))
                self.assertEqual(self.dist(package=self.read(self.path("Tirvo.pak")))[::2], (0, ""))

    def test_damaged_programs_refused(self):
        if "x64" not in self.installers:
            self.skipTest("no installer built by a Windows tree beside this one")
        for what, source, change, reason in DAMAGED_PROGRAMS:
            if source not in self.installers:
                continue
            with self.subTest(what):
                for name in os.listdir(self.folder.name):  # what a failed row left
                    os.remove(self.path(name))
                image = change(self.installers[source])
                self.assertRefused(self.pack("Setup.exe", image), 2, reason)
                self.assertRefused(self.pack("Setup.exe", image), 2, "the installer %s " % self.shown("Setup.exe"))
                self.assertOnlyFiles("Setup.exe")
                result = self.dist(package=make_package(b"Setup.exe", image))
                self.assertRefused(result, 2, reason)
                self.assertRefused(result, 2, "the installer in the package %s " % self.shown("in.pak"))
                status, out, err = tool("verify", self.path("in.pak"))
                self.assertEqual(status, 0, err)
                self.assertIn("warning: the installer ", err)
                self.assertIn(reason, err)


class WindowsRoundTripTest(ToolCase):
    """The Windows build, under Wine, with non-ASCII names: pack, verify, dist,
    find-in-zip; its files are the host build's to the byte."""

    def test_round_trip(self):
        installer = self.path("Installateur Tirvo – été ✓.exe", INSTALLER)
        launcher = self.path("Lanceur – démo.exe", LAUNCHER)
        name = os.path.basename(installer)
        self.assertEqual(tool("pack", installer, "-o", self.path("Tirvo.pak"))[0], 0)
        self.assertEqual(self.read(self.path("Tirvo.pak")), make_package(name.encode(), INSTALLER))
        status, out, err = tool("verify", self.path("Tirvo.pak"))
        self.assertEqual((status, out.splitlines()[0]), (0, "name: " + name), err)

        archive = self.path("Tirvo été.zip")
        status, out, err = tool("dist", "--launcher", launcher, "--package", self.path("Tirvo.pak"), "-o", archive)
        self.assertEqual(status, 0, err)
        self.check_names(archive, ["Lanceur – démo.exe", "Tirvo.pak"])
        status, out, err = tool("find-in-zip", archive)
        self.assertEqual(status, 0, err)
        self.assertIn("entry: Tirvo.pak\n", out)
        self.assertEqual(tool("check", archive)[0], 0)

        if not HOST_TOOL:
            self.skipTest("no host build given to compare the zip with")
        self.assertTrue(os.path.exists(HOST_TOOL), "the host build is missing: " + HOST_TOOL)
        host_zip = self.path("host.zip")
        self.assertEqual(tool("dist", "--launcher", launcher, "--package", self.path("Tirvo.pak"), "-o", host_zip,
                              executable=HOST_TOOL)[0], 0)
        self.assertEqual(self.read(archive), self.read(host_zip))

    def test_imports_system_dlls_only(self):
        # zlib and the C++ runtime are linked in: a publisher copies one file.
        status, out, err = run_text(["x86_64-w64-mingw32-objdump", "-p", TOOL])
        self.assertEqual(status, 0, err)
        dlls = {line.split(":", 1)[1].strip().lower() for line in out.splitlines() if "DLL Name:" in line}
        self.assertTrue(dlls, out)
        self.assertLessEqual(dlls, {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "shell32.dll"})

    def check_names(self, archive, names):
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            self.assertEqual([i.filename for i in z.infolist()], names)


if __name__ == "__main__":
    # The zip tools turn entry names into file names by the locale.
    os.environ["LC_ALL"] = "C.UTF-8"
    fail_fast = take_fail_fast(sys.argv)
    TOOL = sys.argv.pop(1)
    if len(sys.argv) > 1 and sys.argv[1] == "--wine":
        WINE = True
        sys.argv.pop(1)
        if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
            HOST_TOOL = sys.argv.pop(1)
    classes = [PackTest, ArgumentsTest, DistTest, CheckTest, SafetyTest, EscapingTest, LimitsTest, ReportTest,
               SignatureTest, UncoveredSignatureDataTest, RefusalTest, RealProgramTest]
    classes += [WindowsRoundTripTest] if WINE else []
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(c) for c in classes)
    sys.exit(0 if ImmediateRunner(verbosity=2, failfast=fail_fast).run(suite).wasSuccessful() else 1)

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
        for name in ["a.exe", "x" * 251 + ".exe", "\U0001F600" * 99 + ".exe", "setup 1.0 (x64).exe", "...exe",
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
                     [installer, "-o", out, "--name"]]:
            with self.subTest(args=len(args)):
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

    def test_top_folder_with_non_ascii_names(self):
        folder = "Tirvo 1.0 – démo"
        launcher = self.path("Lanceur été.exe", LAUNCHER)
        status, out, err = tool("dist", "--launcher", launcher, "--folder", folder,
                                "--package", self.path("in.pak", make_package(b"Setup.exe", INSTALLER)),
                                "-o", self.path("Tirvo.zip"))
        self.assertEqual(status, 0, err)
        names = [folder + "/", folder + "/Lanceur été.exe", folder + "/Tirvo.pak"]
        self.check_with_zip_tools(self.path("Tirvo.zip"), names)
        status, out, err = tool("find-in-zip", self.path("Tirvo.zip"))
        self.assertEqual(status, 0, err)
        self.assertIn("entry: %s/Tirvo.pak\n" % folder, out)

    def test_refused(self):
        damaged = make_package(b"Setup.exe", INSTALLER)[:-1] + b"?"
        self.assertRefused(self.dist(package=damaged), 1, "hash")
        self.assertRefused(self.dist(package=b"junk"), 1, "30 bytes")
        for folder, reason in [("a/b", "\\ / :"), ("a:b", "\\ / :"), ("..", "folder itself"), ("", "empty"),
                               ("tab\there", "control character")]:
            with self.subTest(folder=folder):
                self.assertRefused(self.dist("--folder", folder), 2, reason)
        self.assertOnlyFiles("TirvoSetup.exe", "in.pak")

        not_exe = tool("dist", "--launcher", self.path("readme.txt", b"hello"), "--package", self.path("in.pak"),
                       "-o", self.path("Tirvo.zip"))
        self.assertRefused(not_exe, 2, "not a Windows program")
        # A launcher called like the package would be the entry the launcher takes.
        clash = tool("dist", "--launcher", self.path("TIRVO.PAK", LAUNCHER), "--package", self.path("in.pak"),
                     "-o", self.path("Tirvo.zip"))
        self.assertRefused(clash, 2, "named like the package")
        self.assertRefused(tool("dist", "--launcher", self.path("gone.exe"), "--package", self.path("in.pak"),
                                "-o", self.path("Tirvo.zip")), 2, "cannot be opened")
        for missing in ["--launcher", "--package", "--output"]:
            args = {"--launcher": self.path("TirvoSetup.exe"), "--package": self.path("in.pak"),
                    "--output": self.path("Tirvo.zip")}
            del args[missing]
            with self.subTest(missing=missing):
                self.assertRefused(tool("dist", *sum(args.items(), ())), 2, "Try 'tirvo-pack dist --help'.")
        self.assertNotIn("Tirvo.zip", os.listdir(self.folder.name))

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
            status, out, err = tool("dist", "--launcher", launcher, "--package", package, "--folder", "Tirvo",
                                    "-o", archive, env=dict(epoch, TZ=zone))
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


LARGE = 64 * 1024 * 1024  # a pack that takes long enough to be caught writing
# Names Windows cannot create, or that hold a control character: DEL and C1
# (U+0085, U+009B) too. Windows drops the spaces before the dot when it looks for
# a device, and counts COM and LPT with a superscript digit among them.
REFUSED_NAMES = ["CON", "NUL.exe", "com1.txt", "Lpt9.msi", "aux.tar.gz", "prn", "setup.exe.", "setup.exe ",
                 ".", "..", "x" * 256, "x" * 400, "tab\there.exe", "x\x7f.exe", "x\u009b31m.exe", "F\u0085",
                 "CON .exe", "nul .x", "com1 .txt", "COM\u00b9.txt", "lpt\u00b3", "Lpt\u00b2  .msi"]
# Next to them: not devices, and the first character past C1.
ACCEPTED_NAMES = ["COM10.exe", "COM\u2074.exe", "CONSOLE .exe", "x\u00a0.exe", "setup 1.0 .exe"]


def escaped(name):
    """name as tirvo-pack prints it: each byte of a control character as \\xNN."""
    return "".join("".join("\\x%02X" % b for b in c.encode()) if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F else c
                   for c in name)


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

    def start_large_pack(self, output=None, size=LARGE):
        """Starts pack of a large sparse installer over output (the previous
        package by default) and returns the process once its temporary file
        exists, with that file's path. A signal that dumps core leaves no core
        file in the folder."""
        output = output or self.previous
        large = self.path("large.exe", INSTALLER)
        os.truncate(large, size)
        folder = os.path.dirname(output)
        known = set(os.listdir(folder))
        out = tempfile.TemporaryFile()
        self.addCleanup(out.close)
        command = [WINE64_LOADER, TOOL, "pack", "Z:" + large, "-o", "Z:" + output] if WINE else \
            [TOOL, "pack", large, "-o", output]
        no_core = None if WINE else lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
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

    @posix_only
    def test_cpu_limit_removes_the_temporary_file(self):
        # A soft CPU limit (ulimit -S -t) met while the file is written: the
        # kernel sends SIGXCPU, which dumps core. The pack of 256 MB has used
        # about a second by the time its file exists, and takes twice that more.
        process, _, _ = self.start_large_pack(size=256 * 1024 * 1024)
        resource.prlimit(process.pid, resource.RLIMIT_CPU, (1, resource.RLIM_INFINITY))
        self.assertEqual(process.wait(60), -signal.SIGXCPU)
        self.assertOnlyFiles("setup.exe", "large.exe", "Tirvo.pak")
        self.assertEqual(self.read(self.previous), b"the previous package")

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
                        (self.dist_args(zip_path) + ["--folder", name], "cannot be used"),
                        (self.dist_args(zip_path, package=self.path("odd.pak", make_package(name.encode(), INSTALLER))),
                         "could not write")]:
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
                                                                 package=self.previous) + ["--folder", name]), "")
                status, out, err = tool("find-in-zip", zip_path)
                self.assertEqual((status, err), (0, ""))
                self.assertIn("entry: %s/Tirvo.pak\nentry size: %d\nname: %s\n" % (name, len(self.read(self.previous)), name),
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
            (dist("--folder", EVIL), "cannot be used"),
            (dist(package=missing + "/in.pak"), "cannot be opened"),
            (dist(package=evil_name), "could not write"),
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
        unsigned = os.path.join(work, "unsigned.exe")
        with open(unsigned, "wb") as f:
            f.write(signing.minimal_pe(LAUNCHER_VERSION))

        def signed(certificate, source=unsigned, nest=False):
            target = os.path.join(work, "signed.exe")
            signing.sign(certificate, source, target, nest)
            with open(target, "rb") as f:
                return f.read()

        with open(unsigned, "rb") as f:
            cls.images = {"unsigned": f.read(), "A": signed(a), "B": signed(b), "twin": signed(twin),
                          "A renewed": signed(renewed)}
        with open(os.path.join(work, "a.exe"), "wb") as f:
            f.write(cls.images["A"])
        cls.images["A, nested B"] = signed(b, os.path.join(work, "a.exe"), nest=True)
        cls.images["A, changed"] = signing.with_one_byte_changed(cls.images["A"])
        cls.images["garbled"] = signing.with_signature_garbled(cls.images["A"])
        # Made by A's key, over a digest that is not the image's; and a signature
        # value no key made, with A's certificate the only one that could have.
        cls.images["A, digest re-signed"] = signing.with_image_digest_resigned(cls.images["A"], a)
        cls.images["A, value flipped"] = signing.with_signature_value_flipped(cls.images["A"])
        for name, image in signing.table_variants(cls.images["A"]).items():
            cls.images["A, " + name] = image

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
                "twin": self.signer("twin"), "A renewed": self.signer("A renewed")}[image]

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
        for launcher, installer, code in cases:
            with self.subTest(launcher=launcher, installer=installer):
                if os.path.exists(self.path("Tirvo.zip")):
                    os.remove(self.path("Tirvo.zip"))
                result = tool("dist", "--launcher", self.path("TirvoSetup.exe", self.images[launcher]),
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

    def test_wrong_kind_of_package(self):
        python_zip(self.path("Tirvo.zip"), {"Tirvo.pak": make_package(b"Setup.exe", INSTALLER)})
        for given, reason in [(self.path("setup.exe", INSTALLER),
                               "setup.exe: a program, not a package (tirvo-pack pack makes a package from it)"),
                              (self.path("Tirvo.zip"),
                               "Tirvo.zip: a zip, not a package (tirvo-pack find-in-zip checks the package in it)")]:
            with self.subTest(given=os.path.basename(given)):
                self.assertRefusedIntact(["dist", "--launcher", self.path("TirvoSetup.exe", LAUNCHER), "--package",
                                          given, "-o", self.path("out.zip")], reason, code=1)


class WindowsRoundTripTest(ToolCase):
    """The Windows build, under Wine, with non-ASCII names: pack, verify, dist,
    find-in-zip; its files are the host build's to the byte."""

    def test_round_trip(self):
        installer = self.path("Installateur Tirvo – été ✓.exe", INSTALLER)
        launcher = self.path("TirvoSetup.exe", LAUNCHER)
        name = os.path.basename(installer)
        self.assertEqual(tool("pack", installer, "-o", self.path("Tirvo.pak"))[0], 0)
        self.assertEqual(self.read(self.path("Tirvo.pak")), make_package(name.encode(), INSTALLER))
        status, out, err = tool("verify", self.path("Tirvo.pak"))
        self.assertEqual((status, out.splitlines()[0]), (0, "name: " + name), err)

        archive = self.path("Tirvo été.zip")
        status, out, err = tool("dist", "--launcher", launcher, "--package", self.path("Tirvo.pak"),
                                "--folder", "Tirvo – démo", "-o", archive)
        self.assertEqual(status, 0, err)
        self.check_names(archive, ["Tirvo – démo/", "Tirvo – démo/TirvoSetup.exe", "Tirvo – démo/Tirvo.pak"])
        status, out, err = tool("find-in-zip", archive)
        self.assertEqual(status, 0, err)
        self.assertIn("entry: Tirvo – démo/Tirvo.pak\n", out)

        if not HOST_TOOL:
            self.skipTest("no host build given to compare the zip with")
        self.assertTrue(os.path.exists(HOST_TOOL), "the host build is missing: " + HOST_TOOL)
        host_zip = self.path("host.zip")
        self.assertEqual(tool("dist", "--launcher", launcher, "--package", self.path("Tirvo.pak"),
                              "--folder", "Tirvo – démo", "-o", host_zip, executable=HOST_TOOL)[0], 0)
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
    classes = [PackTest, DistTest, SafetyTest, EscapingTest, LimitsTest, ReportTest, SignatureTest, RefusalTest]
    classes += [WindowsRoundTripTest] if WINE else []
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(c) for c in classes)
    sys.exit(0 if ImmediateRunner(verbosity=2, failfast=fail_fast).run(suite).wasSuccessful() else 1)

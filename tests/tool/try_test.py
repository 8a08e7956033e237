#!/usr/bin/env python3
"""scripts/try.sh on distribution zips made as a publisher makes them, and on
odd ones made by hand, on the test run's display: the sample installer
(64-bit), a real 32-bit NSIS wizard, the test installer (32- and 64-bit, told
what to do through its environment), and an installer that waits for a click
until the bound stops it.

Usage: try_test.py TRY_SH TOOL LAUNCHER SAMPLE_INSTALLER NSIS_WIZARD TEST_INSTALLER TEST_INSTALLER_X86 BUILD_ROOT"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

TRY, TOOL, LAUNCHER, SAMPLE, NSIS_WIZARD, TEST_INSTALLER, TEST_INSTALLER_X86, BUILD_ROOT = [None] * 8


def make_package(folder, installer):
    package = os.path.join(folder, "Tirvo.pak")
    subprocess.run([TOOL, "pack", installer, "--name", "Setup Tirvo.exe", "-o", package], check=True,
                   stdout=subprocess.DEVNULL)
    return package


def make_zip(folder, installer, name):
    zip_path = os.path.join(folder, name)
    subprocess.run([TOOL, "dist", "--launcher", LAUNCHER, "--package", make_package(folder, installer),
                    "-o", zip_path], check=True, stdout=subprocess.DEVNULL)
    return zip_path


def write_zip(folder, name, entries, method=zipfile.ZIP_STORED):
    """A zip of (entry name, file to store under it) pairs, as no tool of ours makes it."""
    zip_path = os.path.join(folder, name)
    with zipfile.ZipFile(zip_path, "w", method) as archive:
        for entry, path in entries:
            with open(path, "rb") as source:
                archive.writestr(entry, source.read())
    return zip_path


def run_try(zip_path, arguments, environment, options=(), folder=None):
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("TIRVO_SAMPLE_", "TIRVO_E2E_", "LC_", "LANG"))}
    env.update(TIRVO_BUILD=BUILD_ROOT, **environment)
    done = subprocess.run(["bash", TRY, "--no-build", *options, zip_path, *arguments], env=env, cwd=folder,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def runs_of(output):
    """The report of each run, by name."""
    runs = {}
    for block in output.split('\n== Run "')[1:]:
        runs[block.split('"', 1)[0]] = block
    return runs


def output_folder(output):
    return re.search(r"^try: output in (.*)$", output, re.M).group(1)


class TryRunsTheZipTwice(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="try-test-")
        # Each case leaves a few megabytes of zips and packages otherwise.
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def check_went_through(self, zip_name, installer, arguments, received, environment):
        zip_path = make_zip(self.folder, installer, zip_name)
        code, output = run_try(zip_path, arguments, environment)
        self.assertEqual(0, code, output)
        runs = runs_of(output)
        self.assertEqual(["extracted", "from-zip"], sorted(runs), output)
        shots = output_folder(output)
        for name, report in runs.items():
            with self.subTest(run=name):
                self.assertIn("arguments received:   " + received + "\n", report)
                self.assertIn('as "Setup Tirvo.exe"', report)
                self.assertIn("launcher exit code:   0\n", report)
                self.assertIn("installer exit code:  0\n", report)
                self.assertIn("staging folder removed: yes\n", report)
                self.assertIn("took the foreground:  yes", report)
                self.assertIn("splash hidden:        yes\n", report)
                for shot in ("splash", "installer"):
                    self.assertTrue(os.path.getsize(os.path.join(shots, "%s-%s.png" % (name, shot))) > 0)
        self.assertRegex(runs["extracted"], r"package found:        beside the launcher: .*\\Tirvo\.pak, and used\n")
        self.assertIn("package found:        inside C:\\users\\", runs["from-zip"])
        self.assertIn("\\Downloads\\" + zip_name + ", entry Tirvo.pak (none beside the launcher), and used",
                      runs["from-zip"])

    def test_sample_installer_64_bit(self):
        self.check_went_through("Sample Tirvo.zip", SAMPLE, ["/quiet", "deux mots é"], '2: [/quiet] [deux mots é]',
                                {"TIRVO_SAMPLE_CLOSE_AFTER": "2", "TIRVO_SAMPLE_START_DELAY": "500"})

    def test_nsis_wizard_32_bit(self):
        self.check_went_through("Nsis.zip", NSIS_WIZARD, ["--dir=C:\\Tirvo", "two words"],
                                '2: [--dir=C:\\Tirvo] [two words]', {"TIRVO_E2E_RUN_MS": "2500"})

    def test_silent_installers_that_end_at_once_show_their_arguments(self):
        # The arguments are read as the installer is created, before it can end.
        cases = [("x86", TEST_INSTALLER_X86, ["/S"], "1: [/S]"),
                 ("x64", TEST_INSTALLER, ["/S", "two\nlines", ""], "3: [/S] [two\\x0Alines] []")]
        folders = set()
        for name, installer, arguments, received in cases:
            with self.subTest(installer=name):
                folder = tempfile.mkdtemp(dir=self.folder)
                code, output = run_try(make_zip(folder, installer, "Silent.zip"), arguments, {})
                self.assertEqual(0, code, output)
                # Zips of one name, each with its own output folder.
                self.assertNotIn(output_folder(output), folders)
                folders.add(output_folder(output))
                runs = runs_of(output)
                self.assertEqual(2, len(runs), output)
                for report in runs.values():
                    self.assertIn("arguments received:   " + received + "\n", report)
                    self.assertRegex(report, r'as the command line "C:\\.*\\Setup Tirvo\.exe"')
                    self.assertIn("installer exit code:  0\n", report)
                    self.assertIn("installer's window:   none showed", report)

    def test_an_installer_that_fails_fails_the_run(self):
        zip_path = make_zip(self.folder, TEST_INSTALLER, "Fails.zip")
        code, output = run_try(zip_path, [], {"TIRVO_E2E_EXIT_CODE": "5"})
        self.assertEqual(1, code, output)
        runs = runs_of(output)
        self.assertEqual(2, len(runs), output)
        for report in runs.values():
            self.assertIn("arguments received:   none\n", report)
            self.assertIn("installer exit code:  5\n", report)
            # The launcher's own code stays 0; only the script judges the installer's.
            self.assertIn("launcher exit code:   0\n", report)
            self.assertIn("FAILED: the installer ended with 5\n", report)
            self.assertNotIn("\nok (", report)
        self.assertIn("try: 2 of 2 runs failed", output)

    def test_a_wizard_that_reached_its_window_is_stopped_at_the_bound(self):
        zip_path = make_zip(self.folder, SAMPLE, "Waits.zip")
        # Without a time to close itself, the sample installer waits for its button.
        code, output = run_try(zip_path, [], {}, ["--bound=8"])
        self.assertEqual(0, code, output)
        runs = runs_of(output)
        self.assertEqual(2, len(runs), output)
        for name, report in runs.items():
            with self.subTest(run=name):
                self.assertIn("launcher exit code:   none: stopped after 8 s", report)
                self.assertIn("took the foreground:  yes", report)
                self.assertIn("outcome:              reached the installer's window; stopped at the bound\n", report)
                self.assertIn("staging folder removed: no (the run was stopped)\n", report)
                self.assertTrue(os.path.getsize(os.path.join(output_folder(output), name + "-bound.png")) > 0)
        # Told to wait for the end, the same run fails.
        code, output = run_try(zip_path, [], {}, ["--bound=6", "--wait"])
        self.assertEqual(1, code, output)
        self.assertEqual(2, output.count("FAILED: the installer was still running after 6 s, waiting for a click?"),
                         output)

    def test_a_french_caller_sees_the_french_box(self):
        # The package only compressed: the extracted copy has it, the zip yields none.
        package = make_package(self.folder, TEST_INSTALLER)
        zip_path = write_zip(self.folder, "Compressed.zip", [("TirvoSetup.exe", LAUNCHER), ("Tirvo.pak", package)],
                             zipfile.ZIP_DEFLATED)
        code, output = run_try(zip_path, [], {"LC_ALL": "fr_FR.UTF-8"}, ["--no-check"])
        self.assertEqual(1, code, output)
        runs = runs_of(output)
        self.assertTrue(runs["extracted"].startswith('extracted", in French:'), output)
        self.assertIn("\nok (", runs["extracted"])
        self.assertIn("package found:        no: none beside the launcher, and C:\\users\\", runs["from-zip"])
        self.assertIn("yields none: Tirvo.pak is only there compressed", runs["from-zip"])
        self.assertIn("FAILED: the launcher showed a warning box: \"Le fichier « Tirvo.pak » est introuvable.",
                      runs["from-zip"])
        self.assertIn("try: 1 of 2 runs failed", output)

    def test_a_zip_the_check_refuses_ends_before_wine(self):
        package = make_package(self.folder, TEST_INSTALLER)
        zip_path = write_zip(self.folder, "Deflated.zip", [("TirvoSetup.exe", LAUNCHER), ("Tirvo.pak", package)],
                             zipfile.ZIP_DEFLATED)
        # Whatever try.sh would start on the bench, found first on its PATH, says so.
        stubs = os.path.join(self.folder, "stubs")
        started = os.path.join(self.folder, "started")
        os.mkdir(stubs)
        for name in ("wine", "wine64", "wineserver", "wineboot", "Xvfb"):
            with open(os.path.join(stubs, name), "w") as stub:
                stub.write('#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' % (name, started))
            os.chmod(os.path.join(stubs, name), 0o755)
        code, output = run_try(zip_path, [], {"PATH": stubs + os.pathsep + os.environ["PATH"]})
        self.assertEqual(1, code, output)
        self.assertIn("Tirvo.pak is only there compressed; the launcher reads stored entries only", output)
        self.assertIn("try: the check refuses", output)
        self.assertNotIn("try: output in", output)
        self.assertFalse(os.path.exists(started), output)

    def test_a_zip_without_a_package_is_named(self):
        zip_path = write_zip(self.folder, "Other.zip", [("setup.exe", SAMPLE)])
        for options, said in (((), "no entry named Tirvo.pak"),
                              (("--no-check",), "holds no Tirvo.pak; tirvo-pack dist makes the zip")):
            with self.subTest(options=options):
                code, output = run_try(zip_path, [], {}, options)
                self.assertEqual(1, code, output)
                self.assertIn(said, output)
                self.assertNotIn("== Run", output)

    def test_odd_entry_names_are_data(self):
        package = make_package(self.folder, TEST_INSTALLER)
        cases = [
            # A launcher whose name unzip would read as an option, and the package in capitals.
            ("Dash.zip", [("-dDASH.exe", LAUNCHER), ("TIRVO.PAK", package)], 0, "entry TIRVO.PAK"),
            # Entries that climb out of the folder they are extracted into.
            ("Climbs.zip", [("TirvoSetup.exe", LAUNCHER), ("Tirvo.pak", package), ("../../escaped.txt", package),
                            ("/tmp/../escaped.txt", package)], 0, "ok ("),
            # A folder name that is a pattern to grep or unzip, beside one that such a pattern matches.
            # From the zip, the launcher then runs from that folder, not the shell's, and looks in no zip.
            ("Folders.zip", [("Tirvo (x64)+a.b/TirvoSetup.exe", LAUNCHER), ("Tirvo (x64)+a.b/Tirvo.pak", package),
                             ("Tirvo (x64)+axb/Other.exe", SAMPLE)], 1,
             "package found:        no: none beside the launcher, which looks into the zip only when it runs "
             "straight from the folder the shell names after a .zip"),
        ]
        for name, entries, expected_code, said in cases:
            with self.subTest(zip=name):
                folder = tempfile.mkdtemp(dir=self.folder)
                zip_path = write_zip(folder, name, entries)
                caller = tempfile.mkdtemp(dir=self.folder)
                # Past the tool's check, which judges such zips by rules of its own.
                code, output = run_try(zip_path, ["/S"], {}, ["--no-check"], folder=caller)
                self.assertEqual(expected_code, code, output)
                runs = runs_of(output)
                self.assertIn("\nok (", runs["extracted"])
                self.assertIn(said, runs["from-zip"])
                # Nothing lands in the caller's folder, nor beside the zip or the runs' prefix.
                self.assertEqual([], os.listdir(caller))
                self.assertEqual([name], os.listdir(folder))
                for root in (os.path.join(BUILD_ROOT, "wine"), BUILD_ROOT):
                    self.assertFalse(os.path.exists(os.path.join(root, "escaped.txt")))

    def test_overlapping_entries(self):
        # Two central directory records of one stored entry's data.
        package = make_package(self.folder, TEST_INSTALLER)
        zip_path = write_zip(self.folder, "Overlap.zip", [("TirvoSetup.exe", LAUNCHER), ("Tirvo.pak", package)])
        with open(zip_path, "rb") as source:
            data = source.read()
        end = data.rfind(b"PK\x05\x06")
        count = int.from_bytes(data[end + 10:end + 12], "little")
        size = int.from_bytes(data[end + 12:end + 16], "little")
        start = int.from_bytes(data[end + 16:end + 20], "little")
        directory = data[start:start + size]
        last = directory.rfind(b"PK\x01\x02")
        directory += directory[last:]
        tail = bytearray(data[end:])
        tail[8:16] = (count + 1).to_bytes(2, "little") * 2 + len(directory).to_bytes(4, "little")
        with open(zip_path, "wb") as sink:
            sink.write(data[:start] + directory + tail)
        code, output = run_try(zip_path, ["/S"], {}, ["--no-check"])
        self.assertEqual(0, code, output)
        self.assertEqual(2, output.count("\nok ("), output)

    def test_an_installer_finds_no_drive_onto_the_host(self):
        escaped = os.path.join(self.folder, "escaped.txt")
        zip_path = make_zip(self.folder, TEST_INSTALLER, "Escapes.zip")
        code, output = run_try(zip_path, ["/S"], {"TIRVO_E2E_RECORD": "Z:" + escaped.replace("/", "\\")},
                               ["--lang", "fr"])
        self.assertEqual(0, code, output)
        self.assertEqual(2, output.count('", in French: '), output)
        self.assertFalse(os.path.exists(escaped), output)


if __name__ == "__main__":
    TRY, TOOL, LAUNCHER, SAMPLE, NSIS_WIZARD, TEST_INSTALLER, TEST_INSTALLER_X86, BUILD_ROOT = sys.argv[1:9]
    del sys.argv[1:9]
    unittest.main()

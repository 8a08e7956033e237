#!/usr/bin/env python3
"""scripts/try.sh on distribution zips made as a publisher makes them, on the
bench the test run started: the sample installer (64-bit), a real 32-bit NSIS
wizard, and an installer that waits for a click until the bound stops it.

Usage: try_test.py TRY_SH TOOL LAUNCHER SAMPLE_INSTALLER NSIS_WIZARD BUILD_ROOT"""
import os
import subprocess
import sys
import tempfile
import unittest

TRY, TOOL, LAUNCHER, SAMPLE, NSIS_WIZARD, BUILD_ROOT = [None] * 6


def make_zip(folder, installer, name):
    package = os.path.join(folder, "Tirvo.pak")
    subprocess.run([TOOL, "pack", installer, "--name", "Setup Tirvo.exe", "-o", package], check=True,
                   stdout=subprocess.DEVNULL)
    zip_path = os.path.join(folder, name)
    subprocess.run([TOOL, "dist", "--launcher", LAUNCHER, "--package", package, "-o", zip_path], check=True,
                   stdout=subprocess.DEVNULL)
    return zip_path


def run_try(zip_path, arguments, environment, options=()):
    env = {key: value for key, value in os.environ.items() if not key.startswith("TIRVO_SAMPLE_")}
    env.update(TIRVO_BUILD=BUILD_ROOT, **environment)
    done = subprocess.run(["bash", TRY, "--no-build", *options, zip_path, *arguments], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def runs_of(output):
    """The report of each run, by name."""
    runs = {}
    for block in output.split('\n== Run "')[1:]:
        runs[block.split('"', 1)[0]] = block
    return runs


class TryRunsTheZipTwice(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="try-test-")

    def check_went_through(self, zip_name, installer, arguments, received, environment):
        zip_path = make_zip(self.folder, installer, zip_name)
        code, output = run_try(zip_path, arguments, environment)
        self.assertEqual(0, code, output)
        runs = runs_of(output)
        self.assertEqual(["extracted", "from-zip"], sorted(runs), output)
        shots = os.path.join(BUILD_ROOT, "try", zip_name[:-4])
        for name, report in runs.items():
            with self.subTest(run=name):
                self.assertIn("arguments received:   " + received + "\n", report)
                self.assertIn('as "Setup Tirvo.exe"', report)
                self.assertIn("launcher exit code:   0\n", report)
                self.assertIn("staging folder removed: yes\n", report)
                self.assertIn("took the foreground:  yes", report)
                self.assertIn("splash hidden:        yes\n", report)
                for shot in ("splash", "installer"):
                    self.assertTrue(os.path.getsize(os.path.join(shots, "%s-%s.png" % (name, shot))) > 0)
        self.assertIn("package found:        beside the launcher", runs["extracted"])
        self.assertIn("package found:        inside C:\\users\\", runs["from-zip"])
        self.assertIn("\\Downloads\\" + zip_name + ", entry Tirvo.pak", runs["from-zip"])

    def test_sample_installer_64_bit(self):
        self.check_went_through("Sample Tirvo.zip", SAMPLE, ["/quiet", "deux mots é"], '2: [/quiet] [deux mots é]',
                                {"TIRVO_SAMPLE_CLOSE_AFTER": "2", "TIRVO_SAMPLE_START_DELAY": "500"})

    def test_nsis_wizard_32_bit(self):
        self.check_went_through("Nsis.zip", NSIS_WIZARD, ["--dir=C:\\Tirvo", "two words"],
                                '2: [--dir=C:\\Tirvo] [two words]', {"TIRVO_E2E_RUN_MS": "2500"})

    def test_installer_that_waits_is_stopped_at_the_bound(self):
        zip_path = make_zip(self.folder, SAMPLE, "Waits.zip")
        # Without a time to close itself, the sample installer waits for its button.
        code, output = run_try(zip_path, [], {}, ["--bound=8"])
        self.assertEqual(1, code, output)
        runs = runs_of(output)
        self.assertEqual(2, len(runs), output)
        for name, report in runs.items():
            with self.subTest(run=name):
                self.assertIn("launcher exit code:   none: stopped after 8 s", report)
                self.assertIn("FAILED: the installer was still running after 8 s, waiting for a click?", report)
                self.assertIn("staging folder removed: no (the run was stopped)\n", report)
                self.assertTrue(os.path.getsize(os.path.join(BUILD_ROOT, "try", "Waits", name + "-bound.png")) > 0)
        self.assertIn("try: 2 of 2 runs failed", output)

    def test_a_zip_without_a_package_is_named(self):
        zip_path = os.path.join(self.folder, "Other.zip")
        subprocess.run(["zip", "-q", "-j", zip_path, SAMPLE], check=True)
        code, output = run_try(zip_path, [], {})
        self.assertEqual(2, code, output)
        self.assertIn("holds no Tirvo.pak; tirvo-pack dist makes the zip", output)


if __name__ == "__main__":
    TRY, TOOL, LAUNCHER, SAMPLE, NSIS_WIZARD, BUILD_ROOT = sys.argv[1:7]
    del sys.argv[1:7]
    unittest.main()

"""Package and archive fixtures for the tests that drive programs (the locate
probe under Wine, tirvo-pack), made with the real zip tools where they can; and
how those tests run the programs and keep their files."""
import hashlib
import os
import struct
import subprocess
import tempfile
import unittest
import zipfile

MAGIC = b"TIRVO LANCEUR 01"


def fnv1a32(data):
    h = 0x811C9DC5
    for byte in data:
        h = ((h ^ byte) * 0x01000193) & 0xFFFFFFFF
    return h


def make_package(name, payload):
    return (MAGIC + struct.pack("<H", len(name)) + name +
            struct.pack("<II", len(payload), fnv1a32(payload)) + payload)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def fingerprint(path):
    """A file's size and the SHA-256 of its bytes: exact enough to tell whether it
    changed, and short enough that a failed comparison of folders holding large
    files prints at once (unittest diffs whole values, whatever maxDiff says)."""
    digest = hashlib.sha256()
    size = 0
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
            size += len(block)
    return size, digest.hexdigest()


def fingerprint_of(data):
    """What fingerprint gives for a file holding data."""
    return len(data), hashlib.sha256(data).hexdigest()


def info_zip(archive, files, level="-0"):
    """Runs Info-ZIP in a scratch folder beside the archive. files maps entry
    names to bytes."""
    scratch = archive + ".d"
    for name, data in files.items():
        write(os.path.join(scratch, name), data)
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(["zip", "-q", level, os.path.abspath(archive)] + list(files), cwd=scratch, check=True)
    subprocess.run(["rm", "-rf", scratch], check=True)


def python_zip(archive, files, comment=b""):
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
        for name, data in files.items():
            z.writestr(name, data)
        z.comment = comment


def run_captured(command, timeout=60, env=None):
    """Runs command and returns (exit code, stdout bytes, stderr bytes). Output
    goes through files, not pipes: a wineserver started by the first Wine program
    inherits them and would hold a pipe open for seconds after the program ends."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                timeout=timeout, env=env).returncode
        out.seek(0)
        err.seek(0)
        return status, out.read(), err.read()


def run_text(command, env=None, timeout=60):
    """run_captured with both outputs as text, line ends as on Linux."""
    status, out, err = run_captured(command, timeout=timeout, env=env)
    return (status, out.decode("utf-8", "replace").replace("\r\n", "\n"),
            err.decode("utf-8", "replace").replace("\r\n", "\n"))


def run_tool(tool, args, wine=False, env=None):
    """Runs tirvo-pack (or its Windows build under the bench's Wine) with args,
    and env added to the environment; returns (exit code, stdout, stderr) as
    text."""
    env = dict(os.environ, **(env or {}))
    if not wine:
        return run_text([tool] + list(args), env=env)
    # Wine reaches the host's files through drive Z:, and takes the command line
    # in the locale's encoding, so UTF-8 names need a UTF-8 locale.
    args = ["Z:" + a if isinstance(a, str) and a.startswith("/") else a for a in args]
    return run_text(["wine", tool] + args, env=dict(env, LC_ALL="C.UTF-8"))


class ImmediateResult(unittest.TextTestResult):
    """Shows each failing test or subtest, with its traceback, as soon as it
    fails, not only once every test has run: a run of minutes is watched."""

    def report(self, test, err):
        self.stream.writeln("FAILED %s" % test)
        self.stream.write(self._exc_info_to_string(err, test))
        self.stream.flush()

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.report(test, err)

    def addError(self, test, err):
        super().addError(test, err)
        self.report(test, err)

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self.report(subtest, err)


class ImmediateRunner(unittest.TextTestRunner):
    """Runs with ImmediateResult; stops at the first failure with failfast."""
    resultclass = ImmediateResult


def take_fail_fast(argv):
    """Removes --fail-fast from argv; true when it was there or TIRVO_FAIL_FAST=1
    is set (so that a test run under CTest ends, red, at its first failure)."""
    given = "--fail-fast" in argv
    argv[:] = [argument for argument in argv if argument != "--fail-fast"]
    return given or os.environ.get("TIRVO_FAIL_FAST") == "1"


class FolderCase(unittest.TestCase):
    """A test with a fresh temporary folder of its own, removed afterwards."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name, data=None):
        """The path of name in the folder; with data, that file written first."""
        path = os.path.join(self.folder.name, name)
        if data is not None:
            write(path, data)
        return path

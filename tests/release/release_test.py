#!/usr/bin/env python3
"""scripts/release.sh: what the release folder holds, signing with a throwaway
certificate and countersigning at a timestamp authority the test runs itself
(and signing offline, with a server that never answers), the Debian package as
lintian wants it and its tool at work with its own launcher, cmake --install
into a prefix, a signed installer staged byte for byte by the signed launcher
under Wine; refused certificates, keys, release folders, volumes and build trees
leaving every file as it was; signals while one release replaces another;
BUILDINFO against the commit; and the release build giving the bytes of the
trees built at another path.

Usage: release_test.py BUILD_ROOT [--installer TEST_INSTALLER.exe] [--fail-fast] TEST...
BUILD_ROOT is the TIRVO_BUILD of the trees under test: its windows/ and host/
trees, and release-build/, which the first release here builds (or finds up to
date) and the others package with --no-build; TEST names the test classes to run
(the Wine one needs the bench and the test installer)."""
import errno
import fcntl
import glob
import gzip
import http.server
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "package"))
import pe_image  # noqa: E402
from package_fixtures import (FolderCase, ImmediateRunner, fingerprint, run_captured, run_text,  # noqa: E402
                              take_fail_fast)

BUILD_ROOT = None
TEST_INSTALLER = None
EPOCH = "1797621999"  # 2026-12-18 19:26:39 UTC
PROGRAMS = ["TirvoSetup.exe", "tirvo-pack.exe"]
# What cmake --install puts under a prefix, and what the Debian package holds.
INSTALLED = ["bin/tirvo-pack", "share/man/man1/tirvo-pack.1.gz", "share/tirvo/TirvoSetup.exe"]
DEB_FILES = sorted(["usr/" + f for f in INSTALLED] +
                   ["usr/share/doc/tirvo-pack/changelog.gz", "usr/share/doc/tirvo-pack/copyright"])
WITHOUT_EPOCH = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}


def release_environment(out, build=None, env=None, base=None):
    return dict(base if base is not None else os.environ, TIRVO_BUILD=build or BUILD_ROOT, TIRVO_RELEASE=out,
                **(env or {}))


def release(out, *args, source=SOURCE, build=None, env=None, base=None, timeout=60):
    """Runs source's release.sh into the folder out; (exit code, stdout, stderr).
    base is the environment to start from (by default this process's)."""
    return run_text(["bash", os.path.join(source, "scripts", "release.sh")] + list(args),
                    env=release_environment(out, build, env, base), timeout=timeout)


# The release build that release.sh --no-build packages: BUILD_ROOT/release-build.
RELEASE_BUILD = None


class SilentListener:
    """A TCP listener on 127.0.0.1 that takes every connection and never answers
    (a server that hangs, or a firewall that swallows the reply); url is its
    address; taken_at is when it took its first connection (time.monotonic)."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.url = "http://127.0.0.1:%d/" % self.socket.getsockname()[1]
        self.taken = []
        self.taken_at = None
        threading.Thread(target=self.take, daemon=True).start()

    def take(self):
        while True:
            try:
                connection = self.socket.accept()[0]
            except OSError:
                return
            self.taken_at = self.taken_at or time.monotonic()
            self.taken.append(connection)

    def stop(self):
        self.socket.close()
        for connection in self.taken:
            connection.close()


def make_certificate(folder, name="Tirvo test publisher", usage="codeSigning", dates=None):
    """A self-signed certificate and its key, as a publisher's would be: for code
    signing unless usage names another extended key usage, valid for 30 days
    from now unless dates gives (start, end) as YYYYMMDDHHMMSSZ. Returns
    (cert.pem, key.pem)."""
    cert, key = os.path.join(folder, name + ".cert.pem"), os.path.join(folder, name + ".key.pem")
    if dates is None:
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                        "-subj", "/CN=" + name, "-addext", "extendedKeyUsage=" + usage,
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        return cert, key
    with tempfile.TemporaryDirectory() as ca:
        config = os.path.join(ca, "ca.cnf")
        with open(config, "w") as f:
            f.write("[ca]\ndefault_ca = tirvo\n[tirvo]\ndatabase = %s/index.txt\nnew_certs_dir = %s\n"
                    "serial = %s/serial\ndefault_md = sha256\npolicy = any\nx509_extensions = usage\n"
                    "[any]\ncommonName = supplied\n[usage]\nextendedKeyUsage = %s\n" % (ca, ca, ca, usage))
        open(os.path.join(ca, "index.txt"), "w").close()
        with open(os.path.join(ca, "serial"), "w") as f:
            f.write("01\n")
        request = os.path.join(ca, "request.pem")
        subprocess.run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name,
                        "-keyout", key, "-out", request], check=True, capture_output=True)
        subprocess.run(["openssl", "ca", "-batch", "-config", config, "-selfsign", "-keyfile", key,
                        "-in", request, "-startdate", dates[0], "-enddate", dates[1], "-notext", "-out", cert],
                       check=True, capture_output=True)
    return cert, key


def make_issued_certificate(folder, name="Issued", crl=None, chained=False):
    """A code-signing certificate issued by a throwaway authority, naming crl as
    its CRL address if given; its file holds the authority after it when chained,
    else neither its file nor the system's roots hold it. Returns (cert.pem,
    key.pem)."""
    authority_cert, authority_key = make_certificate(folder, name + " authority", usage="codeSigning")
    cert, key = os.path.join(folder, name + ".cert.pem"), os.path.join(folder, name + ".key.pem")
    request, extensions = os.path.join(folder, name + ".csr"), os.path.join(folder, name + ".ext")
    with open(extensions, "w") as f:
        f.write("extendedKeyUsage = codeSigning\n")
        if crl:
            f.write("crlDistributionPoints = URI:%s\n" % crl)
    subprocess.run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name,
                    "-keyout", key, "-out", request], check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-req", "-in", request, "-CA", authority_cert, "-CAkey", authority_key,
                    "-set_serial", "2", "-days", "30", "-extfile", extensions, "-out", cert],
                   check=True, capture_output=True)
    if chained:
        with open(cert, "ab") as f:
            f.write(read(authority_cert))
    for made in [authority_cert, authority_key, request, extensions]:
        os.remove(made)
    return cert, key


def read(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(root, leave_out=()):
    """Every folder, file and link under root (paths relative to it, those under
    leave_out left out): what it is, and its fingerprint or target."""
    found = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if any(relative == out or relative.startswith(out + os.sep) for out in leave_out):
                continue
            if os.path.islink(path):
                found[relative] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                found[relative] = ("folder", os.stat(path).st_mode)
            else:
                found[relative] = ("file", os.stat(path).st_mode, fingerprint(path))
    return found


def buildinfo(out):
    """BUILDINFO of the release in out, as a dict; its lines must all be key=value."""
    lines = read(os.path.join(out, "BUILDINFO")).decode().splitlines()
    for line in lines:
        assert re.fullmatch(r"[a-z][a-z0-9_]*=.*", line), line
    return dict(line.split("=", 1) for line in lines)


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"^project\(Tirvo VERSION (\d+\.\d+\.\d+)", f.read(), re.M).group(1)


def git(folder, *args, env=None):
    return subprocess.run(["git", "-C", folder, "-c", "user.name=Tirvo", "-c", "user.email=tirvo@example.invalid"]
                          + list(args), check=True, capture_output=True, text=True,
                          env=dict(os.environ, **(env or {}))).stdout.strip()


_previous = []


def previous_release():
    """A release made by release.sh, once per run, to stand for the last good
    run. It packages the stamped release build with --no-build when that is of
    this source, and otherwise builds it from nothing, for this and the other
    tests' --no-build runs: a few minutes the first time on two cores. The test
    processes decide in turn, so that only the first of them builds."""
    if not _previous:
        folder = tempfile.mkdtemp()
        _previous.append(folder)
        out = os.path.join(folder, "release")
        os.makedirs(BUILD_ROOT, exist_ok=True)
        with open(os.path.join(BUILD_ROOT, "release-build.tests.lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            status, text, err = release(out, "--no-build", env={"SOURCE_DATE_EPOCH": EPOCH})
            if status != 0:
                status, text, err = release(out, env={"SOURCE_DATE_EPOCH": EPOCH}, timeout=840)
        assert status == 0, text[-3000:] + err[-3000:]
    return os.path.join(_previous[0], "release")


def shipped_sums(shipped):
    """The stamp's record of a release build's shipped folder, as release.sh
    writes it: every entry, by kind and path, a file by its SHA-256."""
    entries = []
    for folder, folders, files in os.walk(shipped):
        for name in folders + files:
            path = os.path.join(folder, name)
            kind = "l" if os.path.islink(path) else "d" if os.path.isdir(path) else "f"
            entries.append((kind + "  " + os.path.relpath(path, shipped), path))
    lines = []
    for entry, path in sorted(entries, key=lambda e: e[0].encode()):
        if entry.startswith("f  "):
            lines.append("%s  %s" % (fingerprint(path)[1], entry[3:]))
        else:
            lines.append(entry)
    return lines


def restamp(build):
    """Records the release build under build (a TIRVO_BUILD) as it now is."""
    stamp = os.path.join(build, "release-build", "stamp")
    kept = [line for line in read(stamp).decode().splitlines() if not line.startswith("shipped=")]
    with open(stamp, "w") as f:
        f.write("\n".join(kept + ["shipped=" + line for line in
                                   shipped_sums(os.path.join(build, "release-build", "shipped"))]) + "\n")


def setUpModule():
    previous_release()


class ReleaseCase(FolderCase):
    def assertSignatureVerifies(self, path, cert):
        status, out, err = run_text(["osslsigncode", "verify", "-CAfile", cert, "-in", path])
        self.assertEqual(status, 0, out + err)
        self.assertIn("Signature verification: ok", out)

    def assertSoundRelease(self, out):
        """Exactly the five files, SHA256SUMS naming the other four and agreeing
        with them; the programs with correct checksums and no link time. Returns
        the .deb's name."""
        files = sorted(os.listdir(out))
        debs = [f for f in files if re.fullmatch(r"tirvo-pack_\d+\.\d+\.\d+_amd64\.deb", f)]
        self.assertEqual(len(debs), 1, files)
        self.assertEqual(files, sorted(PROGRAMS + debs + ["BUILDINFO", "SHA256SUMS"]))
        sums = read(os.path.join(out, "SHA256SUMS")).decode()
        self.assertEqual(sorted(line.split("  ", 1)[1] for line in sums.splitlines()),
                         sorted(PROGRAMS + debs + ["BUILDINFO"]))
        checked = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=out,
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        for program in PROGRAMS:
            image = read(os.path.join(out, program))
            self.assertEqual(pe_image.link_time(image), 0, program)
            self.assertEqual(pe_image.recorded_checksum(image), pe_image.computed_checksum(image), program)
        return debs[0]

    def assertDebTimes(self, deb, epoch):
        data = self.path("data.tar")
        with open(data, "wb") as f:
            subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], stdout=f, check=True)
        with tarfile.open(data) as tar:
            self.assertEqual({member.mtime for member in tar.getmembers()}, {epoch})
        os.remove(data)

    def assertRefused(self, result, reason, before, leave_out=()):
        """release.sh failed for reason, and nothing in the test's folder changed
        (but what leave_out names)."""
        status, text, err = result
        self.assertEqual(status, 2, text + err)
        self.assertIn(reason, err)
        self.assertEqual(snapshot(self.folder.name, leave_out), before)

    def copy_previous_release(self, name="release"):
        shutil.copytree(previous_release(), self.path(name))
        return self.path(name)


class RefusedSigningTest(ReleaseCase):
    """A certificate or key that cannot sign, or a countersigning that cannot
    be: a clear message, exit 2, and every file (the certificates and keys, the
    last good release, what lies beside it) left exactly as it was."""

    def test_refused(self):
        cert, key = make_certificate(self.folder.name)
        other_cert, other_key = make_certificate(self.folder.name, "Someone else")
        expired_cert, expired_key = make_certificate(self.folder.name, "Expired", dates=("20190101000000Z",
                                                                                         "20200101000000Z"))
        future_cert, future_key = make_certificate(self.folder.name, "Not yet", dates=("20990101000000Z",
                                                                                      "21000101000000Z"))
        server_cert, server_key = make_certificate(self.folder.name, "Server", usage="serverAuth")
        issued_cert, issued_key = make_issued_certificate(self.folder.name)
        not_pem = self.path("notes.txt", b"not a certificate\n")
        encrypted = self.path("encrypted.key.pem")
        subprocess.run(["openssl", "pkey", "-in", key, "-aes256", "-passout", "pass:secret", "-out", encrypted],
                       check=True, capture_output=True)
        # An empty passphrase is still one: openssl pkey -passin pass: reads it.
        empty_passphrase = self.path("empty passphrase.key.pem")
        subprocess.run(["openssl", "pkey", "-in", key, "-aes256", "-passout", "pass:", "-out", empty_passphrase],
                       check=True, capture_output=True)
        traditional = self.path("traditional.key.pem")
        subprocess.run(["openssl", "rsa", "-in", key, "-traditional", "-aes128", "-passout", "pass:secret",
                        "-out", traditional], check=True, capture_output=True)
        # DER PKCS#8, which no PEM header marks as encrypted, with and without a passphrase.
        der_empty, der = self.path("empty passphrase.key.der"), self.path("encrypted.key.der")
        for passphrase, path in [("pass:", der_empty), ("pass:secret", der)]:
            subprocess.run(["openssl", "pkcs8", "-topk8", "-in", key, "-outform", "DER", "-passout", passphrase,
                            "-out", path], check=True, capture_output=True)
        # As authorities deliver them: one PKCS#12 file, under any name.
        pfx, p12 = self.path("publisher.pfx"), self.path("bundle.bin")
        for bundle in [pfx, p12]:
            subprocess.run(["openssl", "pkcs12", "-export", "-in", cert, "-inkey", key, "-passout", "pass:secret",
                            "-out", bundle], check=True, capture_output=True)
        out = self.copy_previous_release()
        self.path("release.old/notes.txt", b"the publisher's own\n")
        sign = ["--sign", cert, key]
        cases = [
            (["--sign", self.path("missing.pem"), key], "cannot read the certificate"),
            (["--sign", cert, self.path("missing.pem")], "cannot read the private key"),
            (["--sign", self.folder.name, key], "cannot read the certificate"),
            (["--sign", not_pem, key], "is not a PEM certificate"),
            (["--sign", cert, not_pem], "is not an unencrypted PEM private key"),
            (["--sign", cert, encrypted], "is an encrypted private key: --sign takes an unencrypted one"),
            (["--sign", cert, empty_passphrase], "\n  (umask 077 && openssl pkey -in '%s' -out key.pem)"
             % empty_passphrase),
            (["--sign", cert, traditional], "is an encrypted private key"),
            (["--sign", cert, der_empty], "\n  (umask 077 && openssl pkey -in '%s' -out key.pem)" % der_empty),
            (["--sign", cert, der], "is an encrypted private key"),
            (["--sign", pfx, pfx], "is a PKCS#12 file (.pfx, .p12): --sign takes PEM files"),
            (["--sign", cert, p12], "\n  openssl pkcs12 -in '%s' -clcerts -nokeys -out cert.pem" % p12),
            (["--sign", cert, other_key], "does not belong to the certificate"),
            (["--sign", other_cert, key], "does not belong to the certificate"),
            (["--sign", expired_cert, expired_key], "expired on Jan  1 00:00:00 2020 GMT"),
            (["--sign", future_cert, future_key], "is not valid before Jan  1 00:00:00 2099 GMT"),
            (["--sign", server_cert, server_key],
             "is not for code signing (its extended key usage: TLSWebServerAuthentication)"),
            # Signed, then found not to verify: its issuer is nowhere to be trusted.
            (["--sign", issued_cert, issued_key], "the signature on TirvoSetup.exe does not verify against"),
            (["--sign", cert], "usage:"),
            (["--sing", cert, key], "release: unknown option '--sing'\n"),
            (sign + ["--timestamp", "http://127.0.0.1:9/", "--timestamp-timeout", "0"],
             "--timestamp-timeout takes whole seconds, at least 1, not '0'"),
            (["--timestamp", "http://127.0.0.1:9/"], "give both"),
            (sign + ["--timestamp", "-o elsewhere.exe"], "takes an http:// or https:// URL"),
            (sign + ["--timestamp", "ftp://127.0.0.1/"], "takes an http:// or https:// URL"),
            (sign + ["--timestamp"], "usage:"),
        ]
        before = snapshot(self.folder.name)
        for args, reason in cases:
            with self.subTest(reason=reason, args=[os.path.basename(a) for a in args]):
                self.assertRefused(release(out, "--no-build", *args), reason, before)
        # The commands given turn what was refused into what signs (the
        # passphrase given here as openssl would ask for it).
        for given_cert, given_key in [(pfx, pfx), (cert, encrypted)]:
            with self.subTest(converted=os.path.basename(given_key)):
                converted = tempfile.mkdtemp(dir=self.folder.name)
                status, text, err = release(out, "--no-build", "--sign", given_cert, given_key)
                for command in err.rstrip("\n").split("\n  ")[1:]:
                    command = re.sub(r"openssl (pkcs12|pkey) ", r"\g<0>-passin pass:secret ", command)
                    subprocess.run(["bash", "-c", command], cwd=converted, check=True, capture_output=True)
                converted_cert = os.path.join(converted, "cert.pem")
                status, text, err = release(self.path("signed"), "--no-build", "--sign",
                                            converted_cert if given_cert == pfx else cert,
                                            os.path.join(converted, "key.pem"), env={"SOURCE_DATE_EPOCH": EPOCH})
                self.assertEqual(status, 0, err)

    def test_help(self):
        status, text, err = run_text(["bash", os.path.join(SOURCE, "scripts", "release.sh"), "--help"])
        self.assertEqual((status, err), (0, ""))
        self.assertIn("--timestamp-timeout S", text)
        self.assertNotIn("#", text)


class ReleaseFolderTest(ReleaseCase):
    """Only a folder release.sh made, or an empty one, is replaced, also through
    a link; anything else in its place is refused before anything is made, and
    every file is kept."""

    def test_refused_folders(self):
        downloads = self.path("downloads")
        self.path("downloads/Tirvo-0.9.zip", b"last year's zip\n")
        self.path("downloads/index.html", b"<a href=Tirvo-0.9.zip>Tirvo</a>\n")
        with_page = self.copy_previous_release("release with a page")
        self.path("release with a page/index.html", b"<a href=TirvoSetup.exe>Tirvo</a>\n")
        with_folder = self.copy_previous_release("release with a folder")
        self.path("release with a folder/old/TirvoSetup.exe", b"MZ the old one\n")
        unmarked = self.path("unmarked")
        self.path("unmarked/SHA256SUMS", b"made before release.sh wrote BUILDINFO\n")
        repository = self.path("repository")
        self.path("repository/README.md", b"a checkout\n")
        git(repository, "init", "-q")
        with_debs = self.copy_previous_release("release with packages")
        self.path("release with packages/tirvo-pack_0.9.0_amd64.deb", b"last year's package\n")
        self.path("release with packages/tirvo-pack_NOTES-keep-me_amd64.deb", b"the publisher's notes\n")
        changed = self.copy_previous_release("changed release")
        self.path("changed release/tirvo-pack.exe", b"MZ not the one that was released\n")
        missing = self.copy_previous_release("incomplete release")
        os.remove(self.path("incomplete release/tirvo-pack.exe"))
        relisted = self.copy_previous_release("relisted release")
        self.path("relisted release/SHA256SUMS", b"".join(
            line + b"\n" for line in read(os.path.join(relisted, "SHA256SUMS")).splitlines() if b".deb" not in line))
        other_version = self.copy_previous_release("release of another version")
        buildinfo_lines = read(os.path.join(other_version, "BUILDINFO")).replace(
            b"version=%s\n" % project_version().encode(), b"version=0.9.0\n", 1)
        self.path("release of another version/BUILDINFO", buildinfo_lines)
        a_file = self.path("a file", b"not a folder\n")
        os.symlink(downloads, self.path("link to downloads"))
        os.symlink("loop", self.path("loop"))
        cases = [
            (downloads, "holds Tirvo-0.9.zip, which is not part of a release"),
            (with_page, "holds index.html, which is not part of a release"),
            (with_folder, "holds old, which is not part of a release"),
            (unmarked, "holds no BUILDINFO of release.sh"),
            (repository, "holds .git, which is not part of a release"),
            (with_debs, "holds tirvo-pack_0.9.0_amd64.deb, which is not part of a release"),
            (changed, "does not match its SHA256SUMS"),
            (missing, "is not a whole release (its SHA256SUMS does not list exactly its files)"),
            (relisted, "is not a whole release"),
            (other_version, "holds tirvo-pack_%s_amd64.deb, which is not part of a release" % project_version()),
            # realpath would drop the newline and name the release beside it.
            (self.path("release with a page") + "\n", "the release folder's name holds a newline"),
            (self.path("release\nwith a newline"), "the release folder's name holds a newline"),
            (a_file, "is not a folder"),
            (self.path("link to downloads"), "/downloads holds Tirvo-0.9.zip"),
            (self.path("loop"), "is a symbolic link that leads to no folder"),
            (os.path.join(SOURCE, "dist", "release"), "lies inside the source tree but git does not ignore it"),
        ]
        before = snapshot(self.folder.name)
        for out, reason in cases:
            with self.subTest(release=os.path.basename(out)):
                self.assertRefused(release(out, "--no-build"), reason, before)

    def test_mount_points_and_full_volumes(self):
        """On file systems of their own (tmpfs, in a mount namespace): an empty
        mount point, a volume without room for a release, and one that runs out
        of inodes during the run, as a full disk does: each ends in a release:
        line and exit 2, leaving the previous release there byte for byte, and no
        work folder."""
        unshare = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-r", "-m"]
        if subprocess.run(unshare + ["true"], capture_output=True).returncode != 0:
            self.skipTest("no mount namespace here")
        mount = self.path("volume")
        os.mkdir(mount)
        # Run in the namespace: the volume mounted, the previous release copied in,
        # release.sh, and the volume's files listed with their sums before and after.
        inside = r"""
            set -e
            mount -t tmpfs -o "$1" tirvo "$2"
            [ "$3" = none ] || cp -a "$3" "$2/release"
            listing() { (cd "$2" && find . -printf '%p %y %s\n' | sort && find . -type f -exec sha256sum {} + | sort); }
            listing "$@" >"$5"
            status=0
            TIRVO_RELEASE=$4 bash "$6" --no-build >"$7" 2>"$8" || status=$?
            listing "$@" >"$9"
            exit $status"""
        cases = [
            ("size=64m", None, mount, "is a mount point, which a release cannot replace"),
            ("size=8m", previous_release(), mount + "/release", "MiB free, a release needs 16 MiB: make room"),
            ("size=64m,nr_inodes=12", previous_release(), mount + "/release", "No space left on device"),
        ]
        for options, previous, out, reason in cases:
            with self.subTest(volume=options):
                files = [self.path(name) for name in ["before", "out", "err", "after"]]
                status = subprocess.run(unshare + ["bash", "-c", inside, "inside", options, mount, previous or "none",
                                                   out, files[0], os.path.join(SOURCE, "scripts", "release.sh")]
                                        + files[1:], env=release_environment(out, env={"SOURCE_DATE_EPOCH": "1"}),
                                        timeout=60).returncode
                err = read(files[2]).decode()
                self.assertEqual(status, 2, err)
                self.assertIn(reason, err)
                self.assertRegex(err, r"(^|\n)release: [^\n]+\n$")
                self.assertEqual(read(files[3]), read(files[0]))

    def test_replaced_folders(self):
        """Each is filled with the new release; nothing beside it changes."""
        self.copy_previous_release()
        self.path("release.old/notes.txt", b"the publisher's own\n")
        self.copy_previous_release("target")
        os.symlink("target", self.path("link"))
        os.symlink("new target", self.path("dangling link"))
        os.mkdir(self.path("empty"))
        cases = [("release", "release"), ("link", "target"), ("dangling link", "new target"), ("empty", "empty")]
        for given, filled in cases:
            with self.subTest(release=given):
                before = snapshot(self.folder.name, leave_out=[filled])
                status, text, err = release(self.path(given), "--no-build", env={"SOURCE_DATE_EPOCH": "1700000000"})
                self.assertEqual(status, 0, err)
                self.assertIn(": " + os.path.realpath(self.path(filled)) + "\n", text)
                self.assertEqual(snapshot(self.folder.name, leave_out=[filled]), before)
                self.assertSoundRelease(self.path(filled))
                self.assertEqual(buildinfo(self.path(filled))["source_date_epoch"], "1700000000")


class SwapTest(ReleaseCase):
    """Signals while the new release takes the previous one's place, each step
    announced by wrappers of mv and of python3 (which runs the exchange) on PATH,
    the one interrupted held until its signal is sent: INT to the whole group as
    Ctrl+C sends it, stopping the step; TERM to release.sh alone, after the
    step. After each, one whole release is in place, the one expected, with no
    work folder left and nothing beside it changed; after KILL, the next run
    finds the previous release in the work folder it left and puts it back."""

    def wrappers(self, step, exchange=True):
        """A folder of wrappers: mv, and python3 that exchanges, or that answers
        as a file system without exchange does. The step-th call waits until
        the file "go" is in the folder, so that the signal meets it on a
        machine of any speed."""
        folder = tempfile.mkdtemp(dir=self.folder.name)
        log, go = os.path.join(folder, "calls"), os.path.join(folder, "go")
        for name, then in [("mv", 'exec %s "$@"' % shutil.which("mv")),
                           ("python3", 'exec %s "$@"' % sys.executable if exchange else "exit 3")]:
            with open(os.path.join(folder, name), "w") as f:
                f.write('#!/bin/bash\necho %s >>%s\nif [ "$(wc -l <%s)" -eq %d ]; then\n'
                        '  until [ -e %s ]; do sleep 0.05; done\nfi\n%s\n' % (name, log, log, step, go, then))
            os.chmod(os.path.join(folder, name), 0o755)
        return folder, log

    def interrupt(self, out, folder, log, step, how):
        """Runs release.sh into out with the wrappers of folder, and sends how
        (INT to the group, TERM or KILL) while the step-th wrapped call waits."""
        env = release_environment(out, env={"SOURCE_DATE_EPOCH": "1700000000",
                                            "PATH": folder + os.pathsep + os.environ["PATH"]})
        with open(self.path("err"), "wb") as err:
            run = subprocess.Popen(["bash", os.path.join(SOURCE, "scripts", "release.sh"), "--no-build"],
                                   env=env, stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
            deadline = time.monotonic() + 60
            while (not os.path.exists(log) or len(read(log).split()) < step) and run.poll() is None:
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.05)
            self.assertIsNone(run.poll(), "release.sh ended before call %d" % step)
            if how == "INT":
                os.killpg(run.pid, signal.SIGINT)
            elif how == "TERM":
                os.kill(run.pid, signal.SIGTERM)
            else:
                os.killpg(run.pid, signal.SIGKILL)
            # bash runs release.sh's trap once the call it waits for has ended.
            open(os.path.join(folder, "go"), "w").close()
            status = run.wait(timeout=60)
        return status, read(self.path("err")).decode()

    def test_signals_during_the_swap(self):
        previous = previous_release()
        new_sums = None
        # (exchange, a release there before, the call interrupted, the signal,
        # which release is then in place)
        cases = [
            (True, True, 1, "INT", "previous"),
            (True, True, 1, "TERM", "new"),
            (False, True, 2, "TERM", "previous"),  # moved aside, put back
            (False, True, 3, "INT", "previous"),
            (False, True, 3, "TERM", "new"),
            (False, False, 1, "TERM", "new"),
        ]
        for exchange, there, step, how, expected in cases:
            with self.subTest(exchange=exchange, previous=there, step=step, signal=how):
                shutil.rmtree(self.path("releases"), ignore_errors=True)
                out = self.path("releases/release")
                if there:
                    shutil.copytree(previous, out)
                self.path("releases/notes.txt", b"the publisher's own\n")
                before = snapshot(self.path("releases"), leave_out=["release"])
                folder, log = self.wrappers(step, exchange)
                status, err = self.interrupt(out, folder, log, step, how)
                self.assertEqual(status, -getattr(signal, "SIG" + how), err)
                self.assertIn("release: interrupted by SIG" + how, err)
                self.assertEqual(snapshot(self.path("releases"), leave_out=["release"]), before)
                self.assertSoundRelease(out)
                sums = read(os.path.join(out, "SHA256SUMS"))
                if expected == "previous":
                    self.assertEqual(snapshot(out), snapshot(previous))
                else:
                    self.assertNotEqual(sums, read(os.path.join(previous, "SHA256SUMS")))
                    self.assertEqual(buildinfo(out)["source_date_epoch"], "1700000000")
                    self.assertEqual(sums, new_sums or sums)
                    new_sums = sums

        # Killed between the two renames: only the work folder holds the
        # previous release, until the next run puts it back.
        shutil.rmtree(self.path("releases"))
        out = self.path("releases/release")
        shutil.copytree(previous, out)
        folder, log = self.wrappers(3, exchange=False)
        status, err = self.interrupt(out, folder, log, 3, "KILL")
        self.assertEqual(status, -signal.SIGKILL)
        self.assertFalse(os.path.exists(out))
        left = glob.glob(out + ".new.*")
        self.assertEqual(len(left), 1)
        self.assertEqual(snapshot(os.path.join(left[0], "previous")), snapshot(previous))
        status, text, err = release(out, "--no-build", env={"SOURCE_DATE_EPOCH": EPOCH})
        self.assertEqual(status, 0, err)
        self.assertIn("release: put back the previous release that an interrupted run left in " + left[0], text)
        self.assertEqual(os.listdir(self.path("releases")), ["release"])
        self.assertEqual(snapshot(out), snapshot(previous))


class ConcurrentRunsTest(ReleaseCase):
    """Two runs on one build folder: run A signs this source, its osslsigncode
    held until run B, from a clone with an edited file, has ended. A's release
    holds this source alone."""

    def test_two_runs(self):
        cert, key = make_certificate(self.folder.name)
        wrappers = tempfile.mkdtemp(dir=self.folder.name)
        started, go = os.path.join(wrappers, "started"), os.path.join(wrappers, "go")
        with open(os.path.join(wrappers, "osslsigncode"), "w") as f:
            f.write('#!/bin/bash\nif [ "$1" = sign ]; then touch %s; while [ ! -e %s ]; do sleep 0.1; done; fi\n'
                    'exec %s "$@"\n' % (started, go, shutil.which("osslsigncode")))
        os.chmod(os.path.join(wrappers, "osslsigncode"), 0o755)
        env = release_environment(self.path("a"), env={"SOURCE_DATE_EPOCH": EPOCH,
                                                         "PATH": wrappers + os.pathsep + os.environ["PATH"]})
        with open(self.path("a.err"), "wb") as err:
            run = subprocess.Popen(["bash", os.path.join(SOURCE, "scripts", "release.sh"), "--no-build", "--sign",
                                    cert, key], env=env, stdout=subprocess.DEVNULL, stderr=err)
            try:
                deadline = time.monotonic() + 120
                while not os.path.exists(started) and run.poll() is None:
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.05)
                copy = self.path("edited")
                subprocess.run(["git", "clone", "-q", SOURCE, copy], check=True)
                self.path(os.path.join(copy, "tools/tirvo-pack/copyright"), b"run B's edit\n")
                release(self.path("b"), "--no-build", source=copy, env={"SOURCE_DATE_EPOCH": EPOCH})
            finally:
                open(go, "w").close()
            status = run.wait(timeout=120)
        self.assertEqual(status, 0, read(self.path("a.err")).decode())
        deb = os.path.join(self.path("a"), self.assertSoundRelease(self.path("a")))
        subprocess.run(["dpkg-deb", "--extract", deb, self.path("root")], check=True)
        self.assertEqual(read(self.path("root/usr/share/doc/tirvo-pack/copyright")),
                         read(os.path.join(SOURCE, "tools/tirvo-pack/copyright")))
        self.assertSignatureVerifies(os.path.join(self.path("a"), "TirvoSetup.exe"), cert)


# exchange.py run with renameat2 replaced by one that fails with the errno given
# first: python3 -c EXCHANGE_FAILING ERRNO exchange.py A B.
EXCHANGE_FAILING = """import ctypes, runpy, sys
error = int(sys.argv.pop(1))

class FailingLibc:
    def renameat2(self, *arguments):
        ctypes.set_errno(error)
        return -1

ctypes.CDLL = lambda *arguments, **options: FailingLibc()
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")
"""


class ExchangeTest(unittest.TestCase):
    """scripts/lib/exchange.py itself, where the kernel or the file system refuses
    the exchange."""

    def test_refused_exchange(self):
        # EINVAL (a file system without the flag) and ENOSYS (no such call) send
        # release.sh to rename in turn; anything else is a failure it reports.
        with tempfile.TemporaryDirectory() as folder:
            first, second = os.path.join(folder, "first"), os.path.join(folder, "second")
            for path in (first, second):
                os.mkdir(path)
                with open(os.path.join(path, "SHA256SUMS"), "w") as f:
                    f.write(path)
            before = snapshot(folder)
            for error, status, message in [
                    (errno.EINVAL, 3, ""), (errno.ENOSYS, 3, ""),
                    (errno.EACCES, 2, "cannot swap %s and %s: Permission denied\n" % (first, second))]:
                with self.subTest(errno=errno.errorcode[error]):
                    done = subprocess.run([sys.executable, "-c", EXCHANGE_FAILING, str(error),
                                           os.path.join(SOURCE, "scripts", "lib", "exchange.py"), first, second],
                                          capture_output=True, text=True)
                    self.assertEqual((done.returncode, done.stderr), (status, message))
                    self.assertEqual(snapshot(folder), before)


class TimestampAuthority:
    """An RFC 3161 authority on 127.0.0.1: openssl ts answers each request that
    a small HTTP server takes in. url, certificate, and the requests answered."""

    def __init__(self):
        self.folder = folder = tempfile.mkdtemp()
        self.certificate, key = make_certificate(folder, "Tirvo test authority", usage="critical,timeStamping")
        config = os.path.join(folder, "tsa.cnf")
        with open(config, "w") as f:
            f.write("[tsa]\ndefault_tsa = here\n[here]\nserial = %s/tsa.serial\ndefault_policy = 1.2.3.4.1\n"
                    "digests = sha256\nsigner_digest = sha256\naccuracy = secs:1\ness_cert_id_alg = sha256\n"
                    % folder)
        with open(os.path.join(folder, "tsa.serial"), "w") as f:
            f.write("01\n")
        authority = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                reply = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin",
                                        "-inkey", key, "-signer", authority.certificate, "-out", "/dev/stdout"],
                                       input=query, capture_output=True, check=True).stdout
                authority.answered += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self.answered = 0
        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.folder)


class TimestampTest(ReleaseCase):
    """--timestamp: both programs countersigned by the authority before the
    .deb and SHA256SUMS are made, so the .deb's launcher is the countersigned
    one; an authority that refuses or never answers fails the release within
    its bound and keeps the last good one. Signing without it needs no network,
    even for a certificate whose CRL lies behind a server that never answers."""

    def test_countersigned(self):
        authority = TimestampAuthority()
        self.addCleanup(authority.stop)
        cert, key = make_certificate(self.folder.name)
        out = self.copy_previous_release()
        before = snapshot(self.folder.name, leave_out=["release"])
        status, text, err = release(out, "--no-build", "--sign", cert, key, "--timestamp", authority.url,
                                    env={"SOURCE_DATE_EPOCH": EPOCH})
        self.assertEqual(status, 0, err)
        self.assertIn("signed and countersigned", text)
        self.assertEqual(buildinfo(out)["timestamp"], authority.url)
        # This machine's roots do not hold the test's authority.
        self.assertIn("the countersignature on TirvoSetup.exe does not verify against this machine's roots", err)
        self.assertEqual(authority.answered, 2)
        self.assertEqual(snapshot(self.folder.name, leave_out=["release"]), before)
        deb = os.path.join(out, self.assertSoundRelease(out))
        for program in PROGRAMS:
            status, report, _ = run_text(["osslsigncode", "verify", "-CAfile", cert, "-TSA-CAfile",
                                          authority.certificate, "-in", os.path.join(out, program)])
            self.assertEqual(status, 0, report)
            self.assertIn("Timestamp Server Signature verification: ok", report)
            self.assertIn("Signature verification: ok", report)
        subprocess.run(["dpkg-deb", "--extract", deb, self.path("root")], check=True)
        self.assertEqual(read(self.path("root/usr/share/tirvo/TirvoSetup.exe")),
                         read(os.path.join(out, "TirvoSetup.exe")))

    def test_authority_that_does_not_answer(self):
        authority = TimestampAuthority()
        url = authority.url
        authority.stop()
        cert, key = make_certificate(self.folder.name)
        out = self.copy_previous_release()
        before = snapshot(self.folder.name)
        self.assertRefused(release(out, "--no-build", "--sign", cert, key, "--timestamp", url,
                                   env={"SOURCE_DATE_EPOCH": EPOCH}),
                           "osslsigncode could not sign TirvoSetup.exe", before)

        silent = SilentListener()
        self.addCleanup(silent.stop)
        self.assertRefused(release(out, "--no-build", "--sign", cert, key, "--timestamp", silent.url,
                                   "--timestamp-timeout", "3", env={"SOURCE_DATE_EPOCH": EPOCH}),
                           "the timestamp authority %s did not answer within 3 s" % silent.url, before)
        self.assertTrue(silent.taken, "osslsigncode never reached the authority")
        # Timed from the authority's first call: what comes before it, a loaded
        # machine can stretch well past any bound.
        self.assertLess(time.monotonic() - silent.taken_at, 30)

    def test_offline_signing_names_the_signer(self):
        """A certificate whose CRL address answers never, signed and verified
        without asking it; BUILDINFO names the signer and its certificate's
        SHA-256, where an unsigned release says nobody."""
        silent = SilentListener()
        self.addCleanup(silent.stop)
        cert, key = make_issued_certificate(self.folder.name, "Tirvo CRL publisher", crl=silent.url + "ca.crl",
                                            chained=True)
        out = self.path("release")
        status, text, err = release(out, "--no-build", "--sign", cert, key, env={"SOURCE_DATE_EPOCH": EPOCH})
        self.assertEqual(status, 0, err)
        self.assertEqual(silent.taken, [], "the release asked for the certificate's CRL")
        self.assertSoundRelease(out)
        fingerprint = run_text(["openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"])[1]
        info = buildinfo(out)
        self.assertEqual((info["signed_by"], info["signer_sha256"], info["timestamp"]),
                         ("Tirvo CRL publisher", fingerprint.split("=")[1].strip().replace(":", "").lower(), "none"))
        self.assertEqual((buildinfo(previous_release())["signed_by"], buildinfo(previous_release())["timestamp"]),
                         ("nobody", "none"))
        self.assertNotIn("signer_sha256", buildinfo(previous_release()))

    def test_key_inside_the_source_tree(self):
        """A key or certificate inside the source tree is refused, by name,
        before git reads the tree: a 0600 key named in capitals, as git did not
        ignore it once, and a certificate in an ignored folder; nothing reaches
        the repository's objects. Key files are ignored in any case."""
        copy = self.path("tirvo")
        subprocess.run(["git", "clone", "-q", SOURCE, copy], check=True)
        cert, key = make_certificate(self.folder.name)
        inside_key, inside_cert = os.path.join(copy, "signing-key.PEM"), os.path.join(copy, "build", "cert.pem")
        self.path(inside_key, read(key))
        os.chmod(inside_key, 0o600)
        self.path(inside_cert, read(cert))
        objects = snapshot(os.path.join(copy, ".git", "objects"))
        for args, named in [([cert, inside_key], inside_key), ([inside_cert, key], inside_cert)]:
            with self.subTest(inside=os.path.basename(named)):
                status, text, err = release(self.path("release"), "--no-build", "--sign", *args, source=copy,
                                            env={"SOURCE_DATE_EPOCH": EPOCH})
                self.assertEqual(status, 2, err)
                self.assertIn("release: %s lies inside the source tree: move it out" % named, err)
                self.assertFalse(os.path.exists(self.path("release")))
        self.assertEqual(snapshot(os.path.join(copy, ".git", "objects")), objects)
        for name in ["signing-key.PEM", "tirvo.Key", "publisher.PFX", "bundle.P12", "cert.pem"]:
            with self.subTest(ignored=name):
                self.assertEqual(subprocess.run(["git", "-C", copy, "check-ignore", "-q", name]).returncode, 0)


class ProvenanceTest(ReleaseCase):
    """BUILDINFO names the version, the commit (git rev-parse HEAD), whether the
    work tree differs from it, and where SOURCE_DATE_EPOCH came from; a source
    inside another repository is refused rather than given its commit."""

    def test_buildinfo_of_this_checkout(self):
        if subprocess.run(["git", "-C", SOURCE, "rev-parse", "HEAD"], capture_output=True).returncode != 0:
            self.skipTest("the source is not a git checkout")
        commit = git(SOURCE, "rev-parse", "HEAD")
        commit_time = git(SOURCE, "log", "-1", "--format=%ct", "HEAD")
        status_before = git(SOURCE, "status", "--porcelain")
        dirty = "yes" if status_before else "no"
        out = self.path("release")
        status, text, err = release(out, "--no-build", base=WITHOUT_EPOCH)
        self.assertEqual(status, 0, err)
        self.assertNotIn("SOURCE_DATE_EPOCH", text)
        self.assertDebTimes(os.path.join(out, self.assertSoundRelease(out)), int(commit_time))
        info = buildinfo(out)
        self.assertEqual([info.pop(k) for k in ["version", "commit", "dirty", "source_date_epoch",
                                                "source_date_epoch_from"]],
                         [project_version(), commit, dirty, commit_time, "commit"])
        self.assertEqual(sorted(info), ["host_c_compiler", "host_cxx_compiler", "signed_by", "timestamp",
                                        "windows_c_compiler", "windows_cxx_compiler"])
        self.assertRegex(info["host_cxx_compiler"], r"^g\+\+ .* \d+\.\d+")
        self.assertRegex(info["windows_cxx_compiler"], r"^x86_64-w64-mingw32-g\+\+-posix \(GCC\) \d+")

        status, text, err = release(out, "--no-build", base=WITHOUT_EPOCH, env={"SOURCE_DATE_EPOCH": EPOCH})
        self.assertEqual(status, 0, err)
        self.assertIn("release: SOURCE_DATE_EPOCH=%s comes from the environment, not from the commit\n" % EPOCH, text)
        self.assertEqual((buildinfo(out)["source_date_epoch"], buildinfo(out)["source_date_epoch_from"]),
                         (EPOCH, "environment"))
        # The source as it was: release.sh changes nothing in it.
        self.assertEqual((git(SOURCE, "rev-parse", "HEAD"), git(SOURCE, "status", "--porcelain")),
                         (commit, status_before))

    def test_links_out_of_the_tree(self):
        """A committed link to an absolute path, or through .. out of the tree,
        is refused by name before anything is built."""
        copy = self.path("tirvo")
        subprocess.run(["git", "clone", "-q", SOURCE, copy], check=True)
        build = self.path("build")
        for name, target in [("docs/system", "/etc/hostname"), ("tools/outside", "../../elsewhere"),
                             ("tools/via", "../tools/../..")]:
            with self.subTest(link=name):
                os.makedirs(os.path.dirname(os.path.join(copy, name)), exist_ok=True)
                os.symlink(target, os.path.join(copy, name))
                git(copy, "add", name)
                git(copy, "commit", "-q", "-m", "a link")
                status, text, err = release(self.path("release"), source=copy, build=build,
                                            env={"SOURCE_DATE_EPOCH": EPOCH})
                self.assertEqual(status, 2, err)
                self.assertIn("release: the symbolic link %s leads to %s, outside the source tree" % (name, target),
                              err)
                self.assertFalse(os.path.exists(self.path("release")))
                self.assertFalse(os.path.exists(os.path.join(build, "release-build", "windows")))
                git(copy, "reset", "-q", "--hard", "HEAD~1")

    def test_copy_inside_another_repository(self):
        outer = self.path("outer")
        self.path("outer/README.md", b"another project\n")
        git(outer, "init", "-q")
        git(outer, "add", ".")
        git(outer, "commit", "-q", "-m", "another project")
        copy = os.path.join(outer, "vendor", "tirvo")
        for part in ["scripts", "cmake"]:
            shutil.copytree(os.path.join(SOURCE, part), os.path.join(copy, part))
        shutil.copy(os.path.join(SOURCE, "CMakeLists.txt"), copy)
        before = snapshot(self.folder.name)
        self.assertRefused(release(self.path("release"), "--no-build", source=copy, env={"SOURCE_DATE_EPOCH": EPOCH}),
                           "is not the top level of its git repository", before)


class StampTest(ReleaseCase):
    """--no-build packages only what the last full run built from this very
    source, as its stamp records it: the release build's shipped files, copied
    with their stamp under another build folder, one thing changed in each."""

    def make_build(self, build, change=None):
        """The release build's shipped folder and stamp under build (as its
        TIRVO_BUILD); change(shipped folder, stamp lines) alters them first."""
        copy = os.path.join(build, "release-build")
        shutil.copytree(os.path.join(RELEASE_BUILD, "shipped"), os.path.join(copy, "shipped"), symlinks=True)
        stamp = read(os.path.join(RELEASE_BUILD, "stamp")).decode().splitlines()
        if change:
            change(os.path.join(copy, "shipped"), stamp)
        with open(os.path.join(copy, "stamp"), "w") as f:
            f.write("".join(line + "\n" for line in stamp))

    def test_changed_release_builds(self):
        version = project_version()

        def append(name):
            def change(shipped, stamp):
                with open(os.path.join(shipped, name), "ab") as f:
                    f.write(b"\0")
            return change

        def extra(shipped, stamp):
            self.path(os.path.join(shipped, "root/usr/bin/tirvo-pack-helper"), b"#!/bin/sh\n")

        def linked(shipped, stamp):
            os.remove(os.path.join(shipped, "root/usr/share/tirvo/TirvoSetup.exe"))
            os.symlink(os.path.join(shipped, "TirvoSetup.exe"), os.path.join(shipped, "root/usr/share/tirvo/TirvoSetup.exe"))

        def other_source(shipped, stamp):
            stamp[:] = ["tree=" + "0" * 40 if line.startswith("tree=") else line for line in stamp]

        # Made consistent with the stamp, so that only the version check is left to see it.
        def restamped(edit):
            def change(shipped, stamp):
                edit(shipped)
                kept = [line for line in stamp if not line.startswith("shipped=")]
                stamp[:] = kept + ["shipped=" + line for line in shipped_sums(shipped)]
            return change

        def host_version(shipped):
            self.path(os.path.join(shipped, "root/usr/bin/tirvo-pack"), b"#!/bin/sh\necho 'tirvo-pack 0.9.0'\n")
            os.chmod(os.path.join(shipped, "root/usr/bin/tirvo-pack"), 0o755)

        def windows_tool_version(shipped):
            tool = os.path.join(shipped, "tirvo-pack.exe")
            self.path(tool, read(tool).replace(b"tirvo-pack %s\0" % version.encode(), b"tirvo-pack 0.9.0\0"))

        def launcher_version(shipped):
            image = bytearray(read(os.path.join(shipped, "TirvoSetup.exe")))
            fixed = image.index(b"\xbd\x04\xef\xfe")
            image[fixed + 8:fixed + 16] = bytes([9, 0, 0, 0, 0, 0, 0, 0])  # 0.9.0.0
            self.path(os.path.join(shipped, "TirvoSetup.exe"), bytes(image))

        shipped = "build/release-build/shipped/"
        cases = [
            (append("TirvoSetup.exe"), shipped + "TirvoSetup.exe is not what the release build made: drop --no-build"),
            (append("tirvo-pack.exe"), shipped + "tirvo-pack.exe is not what the release build made"),
            (append("root/usr/bin/tirvo-pack"), shipped + "root/usr/bin/tirvo-pack is not what the release build made"),
            (append("root/usr/share/doc/tirvo-pack/copyright"), "copyright is not what the release build made"),
            (extra, shipped + "root/usr/bin/tirvo-pack-helper is not what the release build made"),
            (linked, shipped + "root/usr/share/tirvo/TirvoSetup.exe is not what the release build made"),
            (other_source, "was built from another source (git tree 0000000000000000000000000000000000000000)"),
            (restamped(host_version), shipped + "root/usr/bin/tirvo-pack says 'tirvo-pack 0.9.0', the source is "
             "version " + version),
            (restamped(windows_tool_version), shipped + "tirvo-pack.exe is not version " + version),
            (restamped(launcher_version), shipped + "TirvoSetup.exe is version 0.9.0.0, the source %s.0" % version),
            ("none", "build/release-build holds no finished release build: drop --no-build"),
        ]
        out = self.copy_previous_release()
        for change, reason in cases:
            with self.subTest(reason=reason):
                root = tempfile.mkdtemp(dir=self.folder.name)
                build = os.path.join(root, "build")
                if change == "none":
                    os.makedirs(os.path.join(build, "release-build"))
                else:
                    self.make_build(build, change)
                private = [os.path.relpath(os.path.join(build, "release-build", name), self.folder.name)
                           for name in ["lock", "objects", "snapshot.index", "snapshot.log"]]
                before = snapshot(self.folder.name, private)
                self.assertRefused(release(out, "--no-build", build=build, env={"SOURCE_DATE_EPOCH": EPOCH}),
                                   reason.replace("build/", build + "/", 1), before, private)
                shutil.rmtree(root)
        # The copy as made gives the release, so each refusal above is the change's.
        build = os.path.join(self.folder.name, "build")
        self.make_build(build)
        status, text, err = release(out, "--no-build", build=build, env={"SOURCE_DATE_EPOCH": EPOCH})
        self.assertEqual(status, 0, err)
        self.assertEqual(read(os.path.join(out, "SHA256SUMS")), read(os.path.join(previous_release(), "SHA256SUMS")))


class ReproducibleTest(ReleaseCase):
    """The release build, made from nothing in a folder of its own, from the
    work tree as git sees it, gives the programs of the trees under test (built
    in the work tree) byte for byte. The source cloned at its commit with its
    uncommitted changes copied over, at another path, built from nothing in
    another build folder and released under another umask and time zone, gives
    the same release, BUILDINFO included. A second full run builds from nothing
    again: a launcher and a tool placed in that release build by hand, a flag
    added to its cache and flags in the environment reach nothing, and an
    untracked file is read without writing into the repository. Then, committed, it takes its time from
    the commit and says dirty=no; a change, even one hidden from git status, is
    another source than the one built."""

    def test_same_bytes_from_another_path(self):
        shipped = os.path.join(RELEASE_BUILD, "shipped")
        for tree, program, shipped_as in [("windows", "TirvoSetup.exe", "TirvoSetup.exe"),
                                          ("windows", "tirvo-pack.exe", "tirvo-pack.exe"),
                                          ("host", "tirvo-pack", "root/usr/bin/tirvo-pack")]:
            with self.subTest(program=program):
                self.assertEqual(read(os.path.join(shipped, shipped_as)), read(os.path.join(BUILD_ROOT, tree, program)))
        copy = self.path("another place/with a longer path/tirvo")
        commit = git(SOURCE, "rev-parse", "HEAD")
        subprocess.run(["git", "clone", "-q", "--no-checkout", SOURCE, copy], check=True)
        git(copy, "checkout", "-q", "--detach", commit)
        listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                capture_output=True, check=True)
        for name in listed.stdout.decode().split("\0"):
            if not name:
                continue
            if os.path.isfile(os.path.join(SOURCE, name)):
                os.makedirs(os.path.dirname(os.path.join(copy, name)), exist_ok=True)
                shutil.copy2(os.path.join(SOURCE, name), os.path.join(copy, name))
            elif os.path.isfile(os.path.join(copy, name)):
                os.remove(os.path.join(copy, name))
        epoch = {"SOURCE_DATE_EPOCH": EPOCH}
        here = self.path("here")
        status, text, err = release(here, "--no-build", env=epoch)
        self.assertEqual(status, 0, err)
        elsewhere = self.path("another build")
        status, text, err = run_text(
            ["bash", "-c", 'umask 077 && exec bash "$0/scripts/release.sh"', copy],
            env=release_environment(self.path("there"), build=elsewhere, env=dict(epoch, TZ="Pacific/Auckland")),
            timeout=840)
        self.assertEqual(status, 0, err)
        self.assertSoundRelease(self.path("there"))
        differing = [name for name in sorted(os.listdir(here))
                     if read(os.path.join(here, name)) != read(os.path.join(self.path("there"), name))]
        self.assertEqual(differing, [])
        self.assertEqual(buildinfo(self.path("there"))["commit"], commit)

        # Placed by hand into that release build: a launcher, a tool, a flag
        # that marks the tool's stack executable. And a file git does not know.
        private = os.path.join(elsewhere, "release-build")
        for planted in ["windows/TirvoSetup.exe", "host/tirvo-pack"]:
            with open(os.path.join(private, planted), "ab") as f:
                f.write(b"planted")
        with open(os.path.join(private, "host", "CMakeCache.txt"), "a") as f:
            f.write("CMAKE_CXX_STANDARD_LIBRARIES:STRING=-Wl,-z,execstack\n")
        self.path(os.path.join(copy, "notes.txt"), b"an untracked file\n")
        objects = snapshot(os.path.join(copy, ".git", "objects"))
        again = self.path("again")
        # And flags in the environment that the build would otherwise obey.
        status, text, err = release(again, source=copy, build=elsewhere, timeout=840,
                                    env=dict(epoch, CFLAGS="-O0", DEB_LDFLAGS_APPEND="-Wl,-z,execstack"))
        self.assertEqual(status, 0, err)
        self.assertEqual(snapshot(os.path.join(copy, ".git", "objects")), objects)
        self.assertEqual(buildinfo(again)["dirty"], "yes")
        deb = self.assertSoundRelease(again)
        for name in PROGRAMS + [deb]:
            with self.subTest(shipped=name):
                self.assertEqual(read(os.path.join(again, name)), read(os.path.join(here, name)))
        self.assertEqual(dict(buildinfo(again), dirty=None), dict(buildinfo(here), dirty=None))

        # Committed as it is, then released with the commit's time; then changed
        # again, in a way git status does not show.
        git(copy, "add", "-A")
        git(copy, "commit", "-q", "--allow-empty", "-m", "as tested", env={"GIT_COMMITTER_DATE": "@1700000000 +0000"})
        out = self.path("from the commit")
        status, text, err = release(out, "--no-build", source=copy, build=elsewhere, base=WITHOUT_EPOCH)
        self.assertEqual(status, 0, err)
        self.assertNotIn("not reproducible", err)
        self.assertDebTimes(os.path.join(out, self.assertSoundRelease(out)), 1700000000)
        info = buildinfo(out)
        self.assertEqual((info["commit"], info["dirty"], info["source_date_epoch"], info["source_date_epoch_from"]),
                         (git(copy, "rev-parse", "HEAD"), "no", "1700000000", "commit"))
        hidden = os.path.join(copy, ".gitignore")
        self.path(hidden, read(hidden) + b"# a change git status does not show\n")
        git(copy, "update-index", "--assume-unchanged", ".gitignore")
        self.assertEqual(git(copy, "status", "--porcelain"), "")
        status, text, err = release(out, "--no-build", source=copy, build=elsewhere, base=WITHOUT_EPOCH)
        self.assertEqual(status, 2, err)
        self.assertIn("the result is not reproducible from commit " + git(copy, "rev-parse", "HEAD"), err)
        self.assertIn("was built from another source", err)


class DebianPackageTest(ReleaseCase):
    """The .deb as Debian expects one: lintian finds no error, no warning and no
    hardening fault in it; md5sums covers exactly its files; the copyright file
    is machine-readable; the changelog is Debian's format with the release's
    version, which is the project's; the tool is built hardened, without
    .comment; the manual page names the launcher where the package puts it."""

    def test_lintian_clean_and_hardened(self):
        out = self.path("release")
        status, text, err = release(out, "--no-build", env={"SOURCE_DATE_EPOCH": EPOCH})
        self.assertEqual(status, 0, err)
        deb = os.path.join(out, self.assertSoundRelease(out))
        status, report, err = run_text(["lintian", "--info", "--display-info", "--pedantic", deb])
        tags = re.findall(r"^([EWIPX]): tirvo-pack: (\S+)", report, re.M)
        self.assertEqual([t for t in tags if t[0] in "EW" or t[1].startswith("hardening-")], [], report)
        self.assertNotIn("tirvo-pack:", err)

        status, fields, err = run_text(["dpkg-deb", "--field", deb, "Version"])
        version = fields.strip()
        self.assertEqual(version, os.environ["TIRVO_VERSION"])
        root, control = self.path("root"), self.path("control")
        subprocess.run(["dpkg-deb", "--extract", deb, root], check=True)
        subprocess.run(["dpkg-deb", "--control", deb, control], check=True)
        listed = sorted(line.split("  ", 1)[1] for line in read(os.path.join(control, "md5sums")).decode().splitlines())
        self.assertEqual(listed, DEB_FILES)
        checked = subprocess.run(["md5sum", "--check", "--strict", "--quiet", os.path.join(control, "md5sums")],
                                 cwd=root, capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

        docs = os.path.join(root, "usr/share/doc/tirvo-pack")
        copyright_file = read(os.path.join(docs, "copyright")).decode()
        self.assertTrue(copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(copyright_file, r"(?m)^Files: \*\nCopyright: .+\nLicense: \S+")
        with open(self.path("changelog"), "wb") as f:
            f.write(gzip.decompress(read(os.path.join(docs, "changelog.gz"))))
        status, parsed, err = run_text(["dpkg-parsechangelog", "-l", self.path("changelog")])
        self.assertEqual(status, 0, err)
        self.assertIn("Source: tirvo-pack\nVersion: %s\n" % version, parsed)
        self.assertIn("Timestamp: %s\n" % EPOCH, parsed)

        tool = os.path.join(root, "usr/bin/tirvo-pack")
        status, header, _ = run_text(["readelf", "--file-header", "--program-headers", "--dynamic", "--sections",
                                      "--wide", tool])
        self.assertEqual(status, 0)
        self.assertIn("DYN (Position-Independent Executable file)", header)
        self.assertIn("GNU_RELRO", header)
        self.assertRegex(header, r"\(FLAGS\)\s+BIND_NOW")
        self.assertNotIn(".comment", header)
        status, symbols, _ = run_text(["nm", "--dynamic", "--undefined-only", tool])
        self.assertIn("__stack_chk_fail", symbols)
        self.assertRegex(symbols, r"__(printf|fprintf|read|memcpy)_chk")

        manual = gzip.decompress(read(os.path.join(root, "usr/share/man/man1/tirvo-pack.1.gz"))).decode()
        self.assertIn("tirvo-pack %s" % version, manual)
        self.assertIn("\n.I /usr/share/tirvo/TirvoSetup.exe\n", manual)


class InstallTest(ReleaseCase):
    """cmake --install of the host tree into a prefix gives the tool, its manual
    page and the launcher, laid out by GNUInstallDirs, and nothing else."""

    def test_install_into_a_prefix(self):
        prefix = self.path("prefix with space")
        status, text, err = run_text(["cmake", "--install", os.path.join(BUILD_ROOT, "host"), "--prefix", prefix])
        self.assertEqual(status, 0, text + err)
        installed = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                           for folder, _, names in os.walk(prefix) for name in names)
        self.assertEqual(installed, INSTALLED)
        tool = os.path.join(prefix, "bin/tirvo-pack")
        self.assertTrue(os.access(tool, os.X_OK))
        self.assertEqual(run_text([tool, "--version"]), (0, "tirvo-pack %s\n" % os.environ["TIRVO_VERSION"], ""))
        self.assertEqual(read(os.path.join(prefix, "share/tirvo/TirvoSetup.exe")),
                         read(os.path.join(BUILD_ROOT, "windows", "TirvoSetup.exe")))
        manual = gzip.decompress(read(os.path.join(prefix, "share/man/man1/tirvo-pack.1.gz")))
        self.assertEqual(manual, read(os.path.join(BUILD_ROOT, "host", "tools", "tirvo-pack", "tirvo-pack.1")))


class SignedReleaseTest(ReleaseCase):
    """release.sh --sign: both programs verify; the Debian package's tool packs a
    signed installer and zips it with the installed, signed launcher; that
    launcher, started from the extracted zip under Wine, stages the installer
    byte for byte, and the staged file's signature still verifies."""

    def test_signed_release_end_to_end(self):
        cert, key = make_certificate(self.folder.name)
        out = self.path("release")
        status, text, err = release(out, "--no-build", "--sign", cert, key, env={"SOURCE_DATE_EPOCH": EPOCH})
        self.assertEqual(status, 0, err)
        self.assertIn("signed", text)
        deb = os.path.join(out, self.assertSoundRelease(out))
        for program in PROGRAMS:
            self.assertSignatureVerifies(os.path.join(out, program), cert)

        # The package: its fields, exactly its two files, and its tool at work.
        status, fields, err = run_text(["dpkg-deb", "--field", deb, "Package", "Version", "Architecture", "Depends"])
        self.assertEqual(status, 0, err)
        version = re.search(r"^Version: (.*)$", fields, re.M).group(1)
        self.assertIn("Package: tirvo-pack\n", fields)
        self.assertIn("Architecture: amd64\n", fields)
        self.assertRegex(fields, r"Depends: .*\blibc6 \(>= [\d.]+\)")
        self.assertRegex(fields, r"Depends: .*\bzlib1g \(>= ")
        self.assertEqual(os.path.basename(deb), "tirvo-pack_%s_amd64.deb" % version)
        status, listing, err = run_text(["dpkg-deb", "--contents", deb])
        files = sorted(line.split()[-1] for line in listing.splitlines() if line.startswith("-"))
        self.assertEqual(files, ["./" + f for f in DEB_FILES])
        root = self.path("root")
        subprocess.run(["dpkg-deb", "--extract", deb, root], check=True)
        tool = os.path.join(root, "usr/bin/tirvo-pack")
        launcher = os.path.join(root, "usr/share/tirvo/TirvoSetup.exe")
        self.assertEqual(read(launcher), read(os.path.join(out, "TirvoSetup.exe")))
        self.assertEqual(run_text([tool, "--version"]), (0, "tirvo-pack %s\n" % version, ""))

        installer = self.path("Installer Tirvo.exe")
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256",
                        "-in", TEST_INSTALLER, "-out", installer], check=True, capture_output=True)
        self.assertSignatureVerifies(installer, cert)
        status, text, err = run_text([tool, "pack", installer, "-o", self.path("Tirvo.pak")])
        self.assertEqual(status, 0, err)
        status, text, err = run_text([tool, "dist", "--launcher", launcher, "--package", self.path("Tirvo.pak"),
                                      "-o", self.path("Tirvo.zip")])
        self.assertEqual(status, 0, err)
        extracted = self.path("extracted")
        with zipfile.ZipFile(self.path("Tirvo.zip")) as z:
            z.extractall(extracted)
        self.assertSignatureVerifies(os.path.join(extracted, "TirvoSetup.exe"), cert)

        # The launcher under Wine: the installer copies out the file it was
        # started from, which the launcher staged.
        def windows(path):
            return "Z:" + path.replace("/", "\\")
        staged_copy, record = self.path("staged-copy.exe"), self.path("record.txt")
        status, _, _ = run_captured(["wine", os.path.join(extracted, "TirvoSetup.exe")], timeout=60,
                                    env=dict(os.environ, LC_ALL="C.UTF-8", TIRVO_E2E_COPY_SELF=windows(staged_copy),
                                             TIRVO_E2E_RECORD=windows(record)))
        self.assertEqual(status, 0)
        self.assertTrue(os.path.exists(record), "the installer did not run")
        module = re.search(r"^modulePath=(.*)$", read(record).decode("utf-8"), re.M).group(1).strip()
        self.assertRegex(module, r"\\Temp\\Tirvo \d+\\Installer Tirvo\.exe$")
        self.assertEqual(read(staged_copy), read(installer))
        self.assertSignatureVerifies(staged_copy, cert)


if __name__ == "__main__":
    fail_fast = take_fail_fast(sys.argv)
    BUILD_ROOT = os.path.abspath(sys.argv.pop(1))
    RELEASE_BUILD = os.path.join(BUILD_ROOT, "release-build")
    unittest.addModuleCleanup(lambda: [shutil.rmtree(folder) for folder in _previous])
    if len(sys.argv) > 2 and sys.argv[1] == "--installer":
        TEST_INSTALLER = sys.argv[2]
        del sys.argv[1:3]
    unittest.main(verbosity=2, testRunner=ImmediateRunner, failfast=fail_fast)

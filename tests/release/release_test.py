#!/usr/bin/env python3
"""scripts/release.sh: what the release folder holds, signing with a throwaway
certificate, the Debian package as lintian wants it and its tool at work with its
own launcher, cmake --install into a prefix, a signed installer staged byte for
byte by the signed launcher under Wine, refused certificates and keys leaving the
last release as it was, the time taken from the commit, and a second build at
another path giving the same bytes.

Usage: release_test.py BUILD_ROOT [--installer TEST_INSTALLER.exe] TEST...
BUILD_ROOT holds the built windows/ and host/ trees that release.sh --no-build
packages; TEST names the test classes to run (the Wine one needs the bench and
the test installer)."""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "package"))
import pe_image  # noqa: E402
from package_fixtures import FolderCase, run_captured, run_text  # noqa: E402

BUILD_ROOT = None
TEST_INSTALLER = None
EPOCH = "1797621999"  # 2026-12-18 19:26:39 UTC
PROGRAMS = ["TirvoSetup.exe", "tirvo-pack.exe"]
# What cmake --install puts under a prefix, and what the Debian package holds.
INSTALLED = ["bin/tirvo-pack", "share/man/man1/tirvo-pack.1.gz", "share/tirvo/TirvoSetup.exe"]
DEB_FILES = sorted(["usr/" + f for f in INSTALLED] +
                   ["usr/share/doc/tirvo-pack/changelog.gz", "usr/share/doc/tirvo-pack/copyright"])


def release(out, *args, source=SOURCE, build=None, env=None):
    """Runs source's release.sh into the folder out; (exit code, stdout, stderr)."""
    environment = dict(os.environ, TIRVO_BUILD=build or BUILD_ROOT, TIRVO_RELEASE=out, **(env or {}))
    return run_text(["bash", os.path.join(source, "scripts", "release.sh")] + list(args), env=environment)


def make_certificate(folder, name="Tirvo test publisher"):
    """A self-signed code-signing certificate and its key, as a publisher's
    would be; returns (cert.pem, key.pem)."""
    cert, key = os.path.join(folder, name + ".cert.pem"), os.path.join(folder, name + ".key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                    "-subj", "/CN=" + name, "-addext", "extendedKeyUsage=codeSigning",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    return cert, key


def read(path):
    with open(path, "rb") as f:
        return f.read()


class ReleaseCase(FolderCase):
    def assertSignatureVerifies(self, path, cert):
        status, out, err = run_text(["osslsigncode", "verify", "-CAfile", cert, "-in", path])
        self.assertEqual(status, 0, out + err)
        self.assertIn("Signature verification: ok", out)

    def assertSoundRelease(self, out):
        """Exactly the four files, SHA256SUMS naming the other three and agreeing
        with them; the programs with correct checksums and no link time. Returns
        the .deb's name."""
        files = sorted(os.listdir(out))
        debs = [f for f in files if re.fullmatch(r"tirvo-pack_\d+\.\d+\.\d+_amd64\.deb", f)]
        self.assertEqual(len(debs), 1, files)
        self.assertEqual(files, sorted(PROGRAMS + debs + ["SHA256SUMS"]))
        sums = read(os.path.join(out, "SHA256SUMS")).decode()
        self.assertEqual(sorted(line.split("  ", 1)[1] for line in sums.splitlines()), sorted(PROGRAMS + debs))
        checked = subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=out,
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        for program in PROGRAMS:
            image = read(os.path.join(out, program))
            self.assertEqual(pe_image.link_time(image), 0, program)
            self.assertEqual(pe_image.recorded_checksum(image), pe_image.computed_checksum(image), program)
        return debs[0]


class RefusedSigningTest(ReleaseCase):
    """A certificate or key that cannot sign: a clear message, a non-zero exit,
    and the last good release left exactly as it was."""

    def test_refused(self):
        cert, key = make_certificate(self.folder.name)
        other_cert, other_key = make_certificate(self.folder.name, "Someone else")
        not_pem = self.path("notes.txt", b"not a certificate\n")
        encrypted = self.path("encrypted.key.pem")
        subprocess.run(["openssl", "pkey", "-in", key, "-aes256", "-passout", "pass:secret", "-out", encrypted],
                       check=True, capture_output=True)
        out = self.path("release")
        self.path("release/SHA256SUMS", b"the last good release\n")
        cases = [
            ([self.path("missing.pem"), key], "cannot read the certificate"),
            ([cert, self.path("missing.pem")], "cannot read the private key"),
            ([self.folder.name, key], "cannot read the certificate"),
            ([not_pem, key], "is not a PEM certificate"),
            ([cert, not_pem], "is not an unencrypted PEM private key"),
            ([cert, encrypted], "is not an unencrypted PEM private key"),
            ([cert, other_key], "does not belong to the certificate"),
            ([other_cert, key], "does not belong to the certificate"),
        ]
        for (certificate, private_key), reason in cases:
            with self.subTest(reason=reason, cert=os.path.basename(certificate), key=os.path.basename(private_key)):
                status, text, err = release(out, "--no-build", "--sign", certificate, private_key)
                self.assertNotEqual(status, 0, text)
                self.assertIn(reason, err)
                self.assertEqual(os.listdir(out), ["SHA256SUMS"])
                self.assertEqual(read(os.path.join(out, "SHA256SUMS")), b"the last good release\n")
                self.assertEqual(sorted(f for f in os.listdir(self.folder.name) if f.startswith("release")),
                                 ["release"])
        status, text, err = release(out, "--no-build", "--sign", cert)
        self.assertEqual(status, 2)
        self.assertIn("usage:", err)


class FromCommitTest(ReleaseCase):
    """Without SOURCE_DATE_EPOCH the release takes the commit's time; a dirty
    work tree still gives a release, with a warning."""

    def test_time_from_commit_and_dirty_tree(self):
        # A checkout of its own holding release.sh and the Debian package's
        # copyright file, packaging the built trees.
        checkout = self.path("checkout")
        shutil.copytree(os.path.join(SOURCE, "scripts"), os.path.join(checkout, "scripts"))
        os.makedirs(os.path.join(checkout, "tools", "tirvo-pack"))
        shutil.copy2(os.path.join(SOURCE, "tools", "tirvo-pack", "copyright"), os.path.join(checkout, "tools", "tirvo-pack"))
        git = ["git", "-C", checkout, "-c", "user.name=Tirvo", "-c", "user.email=tirvo@example.invalid"]
        subprocess.run(git + ["init", "-q"], check=True)
        subprocess.run(git + ["add", "."], check=True)
        subprocess.run(git + ["commit", "-q", "-m", "release"], check=True,
                       env=dict(os.environ, GIT_COMMITTER_DATE="@1700000000 +0000"))
        environment = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
        out = self.path("release")
        status, text, err = run_text(["bash", os.path.join(checkout, "scripts", "release.sh"), "--no-build"],
                                     env=dict(environment, TIRVO_BUILD=BUILD_ROOT, TIRVO_RELEASE=out))
        self.assertEqual(status, 0, err)
        self.assertNotIn("not reproducible", err)
        deb = os.path.join(out, self.assertSoundRelease(out))
        data = self.path("data.tar")
        with open(data, "wb") as f:
            subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], stdout=f, check=True)
        with tarfile.open(data) as tar:
            self.assertEqual({member.mtime for member in tar.getmembers()}, {1700000000})

        self.path("checkout/uncommitted.txt", b"a change\n")
        status, text, err = run_text(["bash", os.path.join(checkout, "scripts", "release.sh"), "--no-build"],
                                     env=dict(environment, TIRVO_BUILD=BUILD_ROOT, TIRVO_RELEASE=out))
        self.assertEqual(status, 0, err)
        self.assertIn("the result is not reproducible from commit", err)
        self.assertSoundRelease(out)


class ReproducibleTest(ReleaseCase):
    """The source copied to another path and built there from nothing, at another
    time, under another umask and time zone, gives the release of the trees under
    test byte for byte."""

    def test_same_bytes_from_another_path(self):
        copy = self.path("another place/with a longer path/tirvo")
        listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                capture_output=True)
        if listed.returncode == 0:
            # The work tree as it is, changes included: the trees under test were built from it.
            for name in listed.stdout.decode().split("\0"):
                if name and os.path.isfile(os.path.join(SOURCE, name)):
                    os.makedirs(os.path.dirname(os.path.join(copy, name)), exist_ok=True)
                    shutil.copy2(os.path.join(SOURCE, name), os.path.join(copy, name))
        else:
            shutil.copytree(SOURCE, copy, ignore=shutil.ignore_patterns("build", "build-*", ".git"))
        epoch = {"SOURCE_DATE_EPOCH": EPOCH}
        status, text, err = release(self.path("here"), "--no-build", env=epoch)
        self.assertEqual(status, 0, err)
        status, text, err = run_text(
            ["bash", "-c", 'umask 077 && exec bash "$0/scripts/release.sh"', copy],
            env=dict(os.environ, TIRVO_BUILD=self.path("another build"), TIRVO_RELEASE=self.path("there"),
                     TZ="Pacific/Auckland", **epoch),
            # A whole build from nothing: minutes on a machine of two cores.
            timeout=840)
        self.assertEqual(status, 0, text[-3000:] + err[-3000:])
        self.assertSoundRelease(self.path("there"))
        differing = [name for name in sorted(os.listdir(self.path("here")))
                     if read(os.path.join(self.path("here"), name)) != read(os.path.join(self.path("there"), name))]
        self.assertEqual(differing, [])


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
    BUILD_ROOT = sys.argv.pop(1)
    if len(sys.argv) > 2 and sys.argv[1] == "--installer":
        TEST_INSTALLER = sys.argv[2]
        del sys.argv[1:3]
    unittest.main(verbosity=2)

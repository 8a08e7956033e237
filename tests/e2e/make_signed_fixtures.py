#!/usr/bin/env python3
"""Signed launchers and packages for the end-to-end signature tests, made at test
time with throwaway certificates A and B.

  make_signed_fixtures.py LAUNCHER.exe INSTALLER.exe OUT_DIR [--watched LAUNCHER.exe]

writes launcher-a.exe (signed with A), launcher-a-changed.exe (then one byte
changed), launcher-a-after-entry.exe (bytes after its signature's entry, in its
certificate table), installer-b.exe (the installer signed with B, to put in a
running launcher's place), watched-launcher-a.exe (the --watched variant signed
with A), and the packages unsigned.pak, signed-a.pak, signed-b.pak,
signed-a-changed.pak, signed-twin.pak (a certificate with A's subject and serial
number and another key, beside A's own in the signature), signed-a-nested.pak
(B's signature nested in A's), signed-a-tagged.pak (a 4 KiB unsigned
attribute in A's signature, which nothing refuses), signed-a-digest-resigned.pak
(the image digest in A's signature changed, and signed again with A's key),
signed-a-value-flipped.pak (a byte of A's signature value changed) and, with
bytes beside A's signature in the certificate table, signed-a-padding.pak (the
last padding byte set), signed-a-first-padding.pak, signed-a-after-entry.pak,
signed-a-two-entries.pak and signed-a-not-at-end.pak, around the test installer,
and signed-a-unwritable.pak, whose installer name Windows cannot create.
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "package"))
from package_fixtures import make_package, write  # noqa: E402
from signing import (make_certificate, make_twin, sign, table_variants, with_image_digest_resigned,  # noqa: E402
                     with_one_byte_changed, with_signature_value_flipped, with_unsigned_attribute)

NAME = "Installer Tirvo.exe".encode()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_signed_fixtures(launcher, installer, out_dir, watched=None):
    if os.path.isdir(out_dir):
        shutil.rmtree(out_dir)
    os.makedirs(out_dir)
    with tempfile.TemporaryDirectory() as work:
        a = make_certificate(work, "Tirvo Test A")
        b = make_certificate(work, "Tirvo Test B")

        def signed(certificate, source, nest=False):
            target = os.path.join(work, "signed.exe")
            sign(certificate, source, target, nest)
            return read(target)

        launcher_a = signed(a, launcher)
        write(os.path.join(out_dir, "launcher-a.exe"), launcher_a)
        write(os.path.join(out_dir, "launcher-a-changed.exe"), with_one_byte_changed(launcher_a))
        write(os.path.join(out_dir, "launcher-a-after-entry.exe"), table_variants(launcher_a)["bytes after the entry"])
        if watched:
            write(os.path.join(out_dir, "watched-launcher-a.exe"), signed(a, watched))
        installer_b = signed(b, installer)
        write(os.path.join(out_dir, "installer-b.exe"), installer_b)
        installer_a = signed(a, installer)
        write(os.path.join(work, "installer-a.exe"), installer_a)
        variants = table_variants(installer_a)
        packages = {
            "unsigned.pak": read(installer),
            "signed-a.pak": installer_a,
            "signed-b.pak": installer_b,
            "signed-a-changed.pak": with_one_byte_changed(installer_a),
            "signed-twin.pak": signed(make_twin(work, a), installer),
            "signed-a-nested.pak": signed(b, os.path.join(work, "installer-a.exe"), nest=True),
            "signed-a-tagged.pak": with_unsigned_attribute(installer_a, b"\x2a\x03\x04", 4096),
            "signed-a-digest-resigned.pak": with_image_digest_resigned(installer_a, a),
            "signed-a-value-flipped.pak": with_signature_value_flipped(installer_a),
            "signed-a-padding.pak": variants["padding byte"],
            "signed-a-first-padding.pak": variants["first padding byte"],
            "signed-a-after-entry.pak": variants["bytes after the entry"],
            "signed-a-two-entries.pak": variants["two entries"],
            "signed-a-not-at-end.pak": variants["entry not at the end"],
        }
        for name, payload in packages.items():
            write(os.path.join(out_dir, name), make_package(NAME, payload))
        # Staging it fails: a control character, as in make_fixtures.py's unwritable.pak.
        write(os.path.join(out_dir, "signed-a-unwritable.pak"), make_package(b"Installer\tTirvo.exe", installer_a))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("launcher")
    parser.add_argument("installer")
    parser.add_argument("out_dir")
    parser.add_argument("--watched")
    args = parser.parse_args()
    make_signed_fixtures(args.launcher, args.installer, args.out_dir, args.watched)


if __name__ == "__main__":
    main()

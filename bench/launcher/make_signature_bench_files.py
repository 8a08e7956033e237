#!/usr/bin/env python3
"""The signature benchmark's files: the launcher signed with a throwaway
certificate, and a 256 MiB installer (the test installer, then filler that is
never run) unsigned and signed with the same certificate.

  make_signature_bench_files.py LAUNCHER.exe INSTALLER.exe OUT_DIR
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "package"))
from signing import make_certificate, sign  # noqa: E402

INSTALLER_BYTES = 256 * 1024 * 1024 - 64 * 1024  # the package around it stays below 256 MiB


def main():
    launcher, installer, out_dir = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    with open(installer, "rb") as f:
        program = f.read()
    filler = bytes((i * 7) & 0xFF for i in range(256)) * ((INSTALLER_BYTES - len(program)) // 256 + 1)
    unsigned = os.path.join(out_dir, "installer-256.exe")
    with open(unsigned, "wb") as f:
        f.write(program + filler[:INSTALLER_BYTES - len(program)])
    with tempfile.TemporaryDirectory() as keys:
        certificate = make_certificate(keys, "Tirvo Bench")
        sign(certificate, launcher, os.path.join(out_dir, "launcher-signed.exe"))
        sign(certificate, unsigned, os.path.join(out_dir, "installer-256-signed.exe"))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Packages and zip archives for the launcher's end-to-end tests.

  make_fixtures.py INSTALLER.exe OUT_DIR

writes the packages and archives that the end-to-end tests copy beside the
launcher or into the known folders. Packages are written by the tests' own
packer, independently of the launcher's code and of the publisher's tool, so a
fault shared by both cannot hide itself.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "package"))
from package_fixtures import MAGIC, fnv1a32, info_zip, make_package, python_zip, write  # noqa: E402

NAME = "Installer Tirvo.exe".encode()
LARGE_PACKAGE_BYTES = 64 * 1024 * 1024
FNV_PRIME = 0x01000193


def with_hash_bit_flipped(package, name_length):
    hash_at = 22 + name_length
    return package[:hash_at] + bytes([package[hash_at] ^ 1]) + package[hash_at + 1:]


def write_large_package(path, installer, total):
    """A sound package of total bytes: the installer, then zeros up to the end of
    the payload (never run). Over a zero byte FNV-1a only multiplies by its prime,
    so the hash takes no pass over the zeros, and the file is written sparse."""
    zeros = total - 26 - len(NAME) - len(installer)
    digest = fnv1a32(installer) * pow(FNV_PRIME, zeros, 1 << 32) & 0xFFFFFFFF
    write(path, MAGIC + struct.pack("<H", len(NAME)) + NAME +
          struct.pack("<II", len(installer) + zeros, digest) + installer)
    with open(path, "r+b") as f:
        f.truncate(total)


def make_fixtures(installer_path, out_dir):
    with open(installer_path, "rb") as f:
        installer = f.read()
    sound = make_package(NAME, installer)
    damaged = with_hash_bit_flipped(sound, len(NAME))
    write(os.path.join(out_dir, "sound.pak"), sound)
    write(os.path.join(out_dir, "damaged.pak"), damaged)
    # Separators and other characters Windows refuses become underscores; accents stay.
    write(os.path.join(out_dir, "odd-name.pak"), make_package("Setup/Tirvo:1 é.exe".encode(), installer))
    # A program under a name whose extension the shell would hand to another handler.
    write(os.path.join(out_dir, "txt-name.pak"), make_package(b"setup.txt", installer))
    # A control character is refused in a file name by Windows and by Wine alike,
    # and the launcher's name rules let it through.
    write(os.path.join(out_dir, "unwritable.pak"), make_package(b"Installer\tTirvo.exe", installer))
    # Starts like an executable image but is none: the shell cannot start it. A bare
    # "MZ" would be taken for a DOS program (Wine hands it to its DOS loader, which
    # starts and fails), so a PE header follows, for a machine that does not exist.
    not_executable = bytearray(b"MZ" + b"\x00junk, not a program" * 8)
    not_executable[0x3C:0x40] = struct.pack("<I", 0x80)
    not_executable[0x80:0x86] = b"PE\x00\x00\xff\xff"
    write(os.path.join(out_dir, "not-executable.pak"), make_package(NAME, bytes(not_executable)))
    # Large enough that holding it while the installer runs cannot pass unseen.
    write_large_package(os.path.join(out_dir, "large.pak"), installer, LARGE_PACKAGE_BYTES)
    info_zip(os.path.join(out_dir, "sound.zip"), {"Tirvo/Tirvo.pak": sound})
    python_zip(os.path.join(out_dir, "damaged.zip"), {"Tirvo/Tirvo.pak": damaged})


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("installer")
    parser.add_argument("out_dir")
    args = parser.parse_args()
    make_fixtures(args.installer, args.out_dir)


if __name__ == "__main__":
    main()

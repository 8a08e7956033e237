#!/usr/bin/env python3
"""Packages and zip archives for the launcher's end-to-end tests.

  make_fixtures.py INSTALLER.exe OUT_DIR [--also FIXTURE.pak=OTHER.exe ...]

writes the packages and archives that the end-to-end tests copy beside the
launcher or into the known folders; each --also packs another installer (a
32-bit one, a real NSIS installer) sound, as FIXTURE.pak. Packages are written by the tests' own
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


def make_fixtures(installer_path, out_dir, also=()):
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
    # A name Windows takes, but too long for the staged path to pass MAX_PATH.
    write(os.path.join(out_dir, "long-name.pak"), make_package(b"n" * 236 + b".exe", installer))
    # Starts like an executable image but is none: the shell cannot start it. A PE
    # signature with no loadable headers behind it is refused as a bad image by
    # Windows and Wine alike, where "MZ" and junk would be handed to Wine's DOS
    # loader once 32-bit Wine is installed.
    not_executable = bytearray(512)
    not_executable[0:2] = b"MZ"
    struct.pack_into("<I", not_executable, 0x3C, 0x80)
    not_executable[0x80:0x86] = b"PE\0\0\x64\x86"
    write(os.path.join(out_dir, "not-executable.pak"), make_package(NAME, bytes(not_executable)))
    # Large enough that holding it while the installer runs cannot pass unseen.
    write_large_package(os.path.join(out_dir, "large.pak"), installer, LARGE_PACKAGE_BYTES)
    info_zip(os.path.join(out_dir, "sound.zip"), {"Tirvo/Tirvo.pak": sound})
    python_zip(os.path.join(out_dir, "damaged.zip"), {"Tirvo/Tirvo.pak": damaged})
    for fixture in also:
        name, _, other_path = fixture.partition("=")
        with open(other_path, "rb") as f:
            write(os.path.join(out_dir, name), make_package(NAME, f.read()))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("installer")
    parser.add_argument("out_dir")
    parser.add_argument("--also", action="append", default=[], metavar="FIXTURE.pak=OTHER.exe")
    args = parser.parse_args()
    make_fixtures(args.installer, args.out_dir, args.also)


if __name__ == "__main__":
    main()

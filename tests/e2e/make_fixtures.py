#!/usr/bin/env python3
"""Packages and zip archives for the launcher's end-to-end tests.

  make_fixtures.py INSTALLER.exe OUT_DIR

writes the packages and archives that the end-to-end tests copy beside the
launcher or into the known folders.

Packages are written here independently of the launcher's own code and of the
publisher's tool, so a fault shared by both cannot hide itself.
"""
import argparse
import os
import struct
import zipfile

MAGIC = b"TIRVO LANCEUR 01"


def fnv1a32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def package(name, payload, hash_value=None):
    name_bytes = name.encode("utf-8")
    if hash_value is None:
        hash_value = fnv1a32(payload)
    return (MAGIC + struct.pack("<H", len(name_bytes)) + name_bytes
            + struct.pack("<II", len(payload), hash_value) + payload)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def stored_zip(path, members):
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_STORED) as z:
        for member_name, data in members:
            z.writestr(member_name, data)


def make_fixtures(installer_path, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    with open(installer_path, "rb") as f:
        installer = f.read()
    sound = package("Installer Tirvo.exe", installer)
    damaged = package("Installer Tirvo.exe", installer, fnv1a32(installer) ^ 1)
    write(os.path.join(out_dir, "sound.pak"), sound)
    write(os.path.join(out_dir, "damaged.pak"), damaged)
    # A control character is refused in a file name by Windows and by Wine alike,
    # and the launcher's name rules let it through.
    write(os.path.join(out_dir, "unwritable.pak"), package("Installer\tTirvo.exe", installer))
    # Starts like an executable image but is none: the shell cannot start it.
    write(os.path.join(out_dir, "not-executable.pak"),
          package("Installer Tirvo.exe", b"MZ" + b"\x00junk, not a program" * 8))
    stored_zip(os.path.join(out_dir, "sound.zip"), [("Tirvo/Tirvo.pak", sound)])
    stored_zip(os.path.join(out_dir, "damaged.zip"), [("Tirvo/Tirvo.pak", damaged)])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("installer")
    parser.add_argument("out_dir")
    args = parser.parse_args()
    make_fixtures(args.installer, args.out_dir)


if __name__ == "__main__":
    main()

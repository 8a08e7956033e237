#!/usr/bin/env python3
"""What scripts/try.sh takes from a distribution zip, as a user's Windows would:

    dist-zip.py ZIP EXTRACTED TEMP1

extracts the whole zip into the folder EXTRACTED (as "Extract All" does), and
the launcher alone, under its folders, into TEMP1 (as the shell does when the
user starts it from inside the zip). The package entry is the one the launcher
takes from a zip: the first in the central directory whose last component is
Tirvo.pak, in any ASCII case, and stored; failing a stored one, the first of
any method (which only the extracted copy can use). The launcher is the one
program beside it, in the same folder.

Entry names are only ever data: no name is read as an option or a pattern, and
each is cut into its components at either slash, without empty, "." and ".."
ones, so nothing is written outside the two folders.

On success, prints four NUL-terminated fields: the launcher and the package in
EXTRACTED, the launcher in TEMP1, then the package's entry name as it may be
shown (control characters as \\xNN). Exit 1 with one line on
stderr when the zip cannot be read or holds no such pair; 2 on a usage error.
"""
import os
import shutil
import sys
import zipfile

PACKAGE_NAME = "tirvo.pak"
STORED = zipfile.ZIP_STORED


def shown(name):
    """The name with control characters (C0, DEL, C1) written as \\xNN."""
    out = []
    for ch in name:
        code = ord(ch)
        if code < 0x20 or code == 0x7F:
            out.append("\\x%02X" % code)
        elif 0x80 <= code <= 0x9F:
            out.append("\\xC2\\x%02X" % code)
        else:
            out.append(ch)
    return "".join(out)


def components(name):
    """The entry's path as a list of safe components."""
    return [part for part in name.replace("\\", "/").split("/") if part not in ("", ".", "..")]


def ascii_lower(text):
    return "".join(chr(ord(ch) + 32) if "A" <= ch <= "Z" else ch for ch in text)


def is_package(info):
    parts = components(info.filename)
    return bool(parts) and not info.is_dir() and ascii_lower(parts[-1]) == PACKAGE_NAME


def is_program(info):
    parts = components(info.filename)
    return bool(parts) and not info.is_dir() and ascii_lower(parts[-1]).endswith(".exe")


def fail(message):
    print("try: " + message, file=sys.stderr)
    sys.exit(1)


def extract(archive, info, folder):
    """Writes the entry below folder (a directory entry as a folder); its path."""
    target = os.path.join(folder, *components(info.filename))
    try:
        if info.is_dir():
            os.makedirs(target, exist_ok=True)
            return target
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with archive.open(info) as source, open(target, "wb") as sink:
            shutil.copyfileobj(source, sink)
    except (OSError, zipfile.BadZipFile, NotImplementedError, RuntimeError, EOFError) as error:
        fail("cannot extract %s: %s" % (shown(info.filename), error))
    return target


def main(zip_path, extracted, temp1):
    try:
        archive = zipfile.ZipFile(zip_path)
    except (OSError, zipfile.BadZipFile) as error:
        fail("%s is not a zip that can be read: %s" % (shown(zip_path), error))
    entries = [info for info in archive.infolist() if components(info.filename)]
    packages = [info for info in entries if is_package(info)]
    if not packages:
        fail("%s holds no Tirvo.pak; tirvo-pack dist makes the zip" % shown(zip_path))
    package = next((info for info in packages if info.compress_type == STORED), packages[0])
    folder = components(package.filename)[:-1]
    beside = {}
    for info in entries:
        if is_program(info) and components(info.filename)[:-1] == folder:
            beside.setdefault(tuple(components(info.filename)), info)
    if len(beside) != 1:
        held = ", ".join(shown(info.filename) for info in beside.values()) or "none"
        fail("%s should hold one program beside %s; it holds: %s" % (shown(zip_path), shown(package.filename), held))
    launcher = next(iter(beside.values()))

    for info in entries:
        extract(archive, info, extracted)
    extracted_package = os.path.join(extracted, *components(package.filename))
    extracted_launcher = os.path.join(extracted, *components(launcher.filename))
    temp1_launcher = extract(archive, launcher, temp1)
    sys.stdout.write("".join(field + "\0" for field in (
        extracted_launcher, extracted_package, temp1_launcher, shown(package.filename))))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print("usage: dist-zip.py ZIP EXTRACTED TEMP1", file=sys.stderr)
        sys.exit(2)
    main(*sys.argv[1:])

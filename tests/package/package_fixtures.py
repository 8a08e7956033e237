"""Package and archive fixtures for the tests that drive programs (the locate
probe under Wine, tirvo-pack): made with the real zip tools where they can."""
import os
import struct
import subprocess
import tempfile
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


def run_captured(command, timeout=60):
    """Runs command and returns (exit code, stdout bytes, stderr bytes). Output
    goes through files, not pipes: a wineserver started by the first Wine program
    inherits them and would hold a pipe open for seconds after the program ends."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run(command, stdout=out, stderr=err, timeout=timeout).returncode
        out.seek(0)
        err.seek(0)
        return status, out.read(), err.read()

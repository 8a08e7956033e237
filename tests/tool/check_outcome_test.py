#!/usr/bin/env python3
"""The tool's verdict is the outcome: one table of distribution zips, crafted as
a publisher or a hostile user would make them. For each, tirvo-pack check gives
its verdict, and the real launcher is started under Wine both ways users start
it (extracted, and from inside the zip in Downloads). check must pass exactly
the zips whose installer starts both ways.

Usage: check_outcome_test.py TOOL LAUNCHER INSTALLER_X64 INSTALLER_X86 WATCH BUILD_ROOT

TOOL is the host build of tirvo-pack; INSTALLER_* the end-to-end test installer
(which records that it ran); WATCH try-watch.exe. TIRVO_CHECK_COMMAND=find-in-zip
judges by find-in-zip's exit code instead, the last check a publisher had
before check existed."""
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "package"))
from package_fixtures import info_zip, make_package, python_zip, run_text  # noqa: E402
import signing  # noqa: E402

TOOL, LAUNCHER, INSTALLER_X64, INSTALLER_X86, WATCH, BUILD_ROOT = [None] * 6
BOTH_WAYS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "start_both_ways.sh")
NAME = "Setup Tirvo.exe"

# Rows whose outcome Wine cannot show: Wine starts a program whatever its
# extension, and its verifier does not compare a signature's messageDigest with
# the signed content (WINE.md). Windows refuses both; check must refuse them.
WINDOWS_ONLY = "Wine starts it, Windows does not"
# Rows that pass the differential test only once the launcher applies the
# certificate-table rule to its own image too.
AWAITS_LAUNCHER_TRUST = "the launcher refuses bytes beside its own signature"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pe_offset(image):
    return struct.unpack_from("<I", image, 0x3C)[0]


def with_u16(image, at, value):
    return image[:at] + struct.pack("<H", value) + image[at + 2:]


class Row:
    def __init__(self, name, entries, launcher_entry="TirvoSetup.exe", starts=False, note=None, compressed=()):
        self.name, self.entries, self.launcher_entry = name, entries, launcher_entry
        self.starts, self.note, self.compressed = starts, note, compressed


def rows(work):
    """The table: each variant of what a zip may get wrong, beside sound ones."""
    launcher = read(LAUNCHER)
    x64 = read(INSTALLER_X64)
    a = signing.make_certificate(work, "Tirvo Check A")

    def signed(image):
        source, target = os.path.join(work, "unsigned.exe"), os.path.join(work, "signed.exe")
        with open(source, "wb") as f:
            f.write(image)
        signing.sign(a, source, target)
        return read(target)

    launcher_a, x64_a = signed(launcher), signed(x64)
    other_a = signed(signing.with_one_byte_changed(x64))
    pe = pe_offset(x64)

    def pair(installer, launcher_bytes=launcher, name=NAME):
        return {"TirvoSetup.exe": launcher_bytes, "Tirvo.pak": make_package(name.encode(), installer)}

    table = [
        Row("sound: unsigned pair, 64-bit installer", pair(x64), starts=True),
        Row("sound: signed pair", pair(x64_a, launcher_a), starts=True),
        Row("sound, with a warning: a signed installer beside an unsigned launcher", pair(x64_a), starts=True),
        # Programs the Windows loader refuses.
        Row("a PE32+ header for machine 0x014C", pair(with_u16(x64, pe + 4, 0x14C))),
        Row("SizeOfOptionalHeader of 70", pair(with_u16(x64, pe + 20, 70))),
        Row("NumberOfSections of 0xFFFF", pair(with_u16(x64, pe + 6, 0xFFFF))),
        Row("the installer cut in half", pair(x64[:len(x64) // 2])),
        # The staged path passes MAX_PATH under the shortest Temp folder.
        Row("an installer name of 240 UTF-16 units", pair(x64, name="x" * 236 + ".exe")),
        Row("the launcher packed as its own installer", pair(launcher)),
        Row("a launcher named TirvoSetup.txt", {"TirvoSetup.txt": launcher, "Tirvo.pak": pair(x64)["Tirvo.pak"]},
            launcher_entry="TirvoSetup.txt", note=WINDOWS_ONLY),
        # What dist --folder wrote: started from inside the zip, the launcher runs
        # from Temp1_<zip>\Acme Widget and does not find its package.
        Row("both inside a top folder", {"Acme Widget/" + k: v for k, v in pair(x64).items()},
            launcher_entry="Acme Widget/TirvoSetup.exe"),
        Row("the package in a folder", {"TirvoSetup.exe": launcher, "docs/Tirvo.pak": pair(x64)["Tirvo.pak"]}),
        Row("the package compressed", pair(x64), compressed=("Tirvo.pak",)),
        Row("a signed launcher beside an unsigned installer", pair(x64, launcher_a)),
        Row("an installer signature without authenticated attributes",
            pair(signing.without_authenticated_attributes(x64_a, a), launcher_a)),
        Row("an installer signature with two signer infos", pair(signing.with_two_signer_infos(x64_a), launcher_a)),
        Row("an installer signature whose messageDigest is another file's",
            pair(signing.with_signer_info_of(x64_a, other_a), launcher_a), note=WINDOWS_ONLY),
        Row("a launcher with bytes after its own signature's entry",
            pair(x64_a, signing.table_variants(launcher_a)["bytes after the entry"]), note=AWAITS_LAUNCHER_TRUST),
    ]
    if os.path.isfile(INSTALLER_X86):
        x86 = read(INSTALLER_X86)
        table[1:1] = [Row("sound: unsigned pair, 32-bit installer", pair(x86), starts=True),
                      Row("sound: signed pair, 32-bit installer", pair(signed(x86), launcher_a), starts=True)]
    return table


def make_zip(path, row):
    """The row's zip: stored entries, but for those it compresses, in its order."""
    if row.compressed:
        info_zip(path, {k: v for k, v in row.entries.items() if k not in row.compressed})
        scratch = path + ".d"
        for name in row.compressed:
            os.makedirs(os.path.dirname(os.path.join(scratch, name)) or scratch, exist_ok=True)
            with open(os.path.join(scratch, name), "wb") as f:
                f.write(row.entries[name])
        subprocess.run(["zip", "-q", "-9", os.path.abspath(path)] + list(row.compressed), cwd=scratch, check=True)
        subprocess.run(["rm", "-rf", scratch], check=True)
    else:
        python_zip(path, row.entries)


def verdict(zip_path):
    """True when the tool passes the zip; and what it said."""
    command = os.environ.get("TIRVO_CHECK_COMMAND", "check")
    status, out, err = run_text([TOOL, command, zip_path])
    return status == 0, out + err


def start_both_ways(zip_path, row, work):
    """{way: (started, box text)} for the extracted zip and from inside it (not
    tried once the extracted zip did not start the installer)."""
    done = subprocess.run(["bash", BOTH_WAYS, WATCH, zip_path, row.launcher_entry, work], capture_output=True,
                          text=True, timeout=120, env=dict(os.environ, TIRVO_BUILD=BUILD_ROOT))
    assert done.returncode == 0, done.stdout + done.stderr
    ways = {}
    for line in done.stdout.splitlines():
        way, outcome, box = (line.split(" ", 2) + [""])[:3]
        ways[way] = (outcome == "started", box if outcome != "skipped" else "not tried")
    return ways


class VerdictIsTheOutcome(unittest.TestCase):
    def test_check_passes_exactly_the_zips_that_start(self):
        with tempfile.TemporaryDirectory(prefix="check-outcome-") as work:
            disagreements, notes = [], []
            started_at = time.monotonic()
            for number, row in enumerate(rows(work)):
                zip_path = os.path.join(work, "Row%02d.zip" % number)
                make_zip(zip_path, row)
                passed, said = verdict(zip_path)
                if row.note == WINDOWS_ONLY:
                    # Only Windows shows that users cannot start it.
                    if passed:
                        disagreements.append("%s: passes the tool, and Windows does not start it\n%s" % (row.name, said))
                    continue
                ways = start_both_ways(zip_path, row, os.path.join(work, "run%02d" % number))
                starts = all(started for started, _ in ways.values()) and len(ways) == 2
                outcome = ", ".join("%s: %s%s" % (way, "started" if s else "not started", " (%s)" % box if box else "")
                                    for way, (s, box) in sorted(ways.items()))
                if row.note != AWAITS_LAUNCHER_TRUST:
                    self.assertEqual(starts, row.starts, "the row %r no longer shows its fault: %s" % (row.name, outcome))
                if passed != starts:
                    line = "%s: the tool %s it; %s\n%s" % (row.name, "passes" if passed else "refuses", outcome, said)
                    (notes if row.note == AWAITS_LAUNCHER_TRUST else disagreements).append(line)
            print("\n%d rows in %.0f s" % (number + 1, time.monotonic() - started_at))
            for note in notes:
                print("awaits the launcher's own certificate-table rule: " + note)
            self.assertEqual(disagreements, [], "\n\n".join(disagreements))


if __name__ == "__main__":
    TOOL, LAUNCHER, INSTALLER_X64, INSTALLER_X86, WATCH, BUILD_ROOT = sys.argv[1:7]
    del sys.argv[1:7]
    unittest.main()

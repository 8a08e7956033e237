#!/usr/bin/env python3
"""Checks that the first call the launcher's entry (wWinMain) makes is the one that
narrows its DLL search: every library loaded before it would have been searched for
in the program's folder, and would stay loaded. Whatever is loaded first today names
System32 itself, so no run shows the order; this reads it from the entry's object
file.

Usage: check_entry_order.py OBJDUMP OBJECTS  (the program's objects, ';'-separated
as CMake lists them; the one that defines wWinMain is read)
"""
import re
import subprocess
import sys

FIRST = "NarrowDllSearch"

objdump, objects = sys.argv[1], sys.argv[2].split(";")
entry = None
for obj in objects:
    listing = subprocess.run([objdump, "-dr", obj], check=True, capture_output=True, text=True).stdout
    entry = entry or re.search(r"^[0-9a-f]+ <wWinMain>:\n(.*?)(?=^[0-9a-f]+ <|\Z)", listing, re.M | re.S)
if entry is None:
    print("FAIL: no wWinMain in", ", ".join(objects))
    sys.exit(1)
# A call's target is the relocation on the line after it.
calls = re.findall(r"\scall\s.*\n\s+[0-9a-f]+: IMAGE_REL_AMD64_REL32\s+(\S+)", entry.group(1))
print("wWinMain calls, in order:", ", ".join(calls))
if not calls or FIRST not in calls[0]:
    print(f"FAIL: the first call of wWinMain is {calls[0] if calls else 'none'}, not {FIRST}")
    sys.exit(1)

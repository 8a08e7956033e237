#!/usr/bin/env python3
"""Checks that the launcher is a 64-bit GUI program that imports system DLLs only,
and that its headers hold no link time and a correct checksum (so that two builds
of one source are the same bytes, and the loader's check passes).

Usage: check_exe_image.py OBJDUMP TirvoSetup.exe
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "release"))
import pe_image  # noqa: E402

# What a statically linked launcher may import: the system's own DLLs.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "gdiplus.dll", "ole32.dll",
               "shell32.dll", "shlwapi.dll", "msvcrt.dll", "advapi32.dll", "comctl32.dll"}

objdump, exe = sys.argv[1], sys.argv[2]
headers = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
failures = []
fields = {}
imports = []
for line in headers.splitlines():
    parts = line.split()
    if len(parts) >= 2 and parts[0] in ("Magic", "Subsystem"):
        fields[parts[0]] = parts[1]
    if line.strip().startswith("DLL Name:"):
        imports.append(line.split(":", 1)[1].strip())
if "file format pei-x86-64" not in headers:
    failures.append("not an x86-64 PE image")
if fields.get("Magic") != "020b":
    failures.append(f"not PE32+ (Magic {fields.get('Magic')})")
if fields.get("Subsystem") != "00000002":
    failures.append(f"not a GUI program (Subsystem {fields.get('Subsystem')})")
if not imports:
    failures.append("no imports found")
for dll in imports:
    if dll.lower() not in SYSTEM_DLLS:
        failures.append(f"imports {dll}, which is not a system DLL")
with open(exe, "rb") as f:
    image = f.read()
if pe_image.link_time(image) != 0:
    failures.append(f"the COFF header holds a link time ({pe_image.link_time(image):#x})")
if pe_image.recorded_checksum(image) != pe_image.computed_checksum(image):
    failures.append(f"checksum {pe_image.recorded_checksum(image):#x}, the image's is {pe_image.computed_checksum(image):#x}")
print("imports:", ", ".join(imports))
for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)

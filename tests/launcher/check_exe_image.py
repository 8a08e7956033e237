#!/usr/bin/env python3
"""Checks that a Windows program of ours is a 64-bit program that lets the loader bind
only the system DLLs that are never taken from the program's own folder, that it
narrows its DLL search (it imports SetDefaultDllDirectories), and that its headers
hold no link time and a correct checksum (so that two builds of one source are the
same bytes, and the loader's check passes).

Usage: check_exe_image.py OBJDUMP PROGRAM.exe [--gui]
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "release"))
import pe_image  # noqa: E402

# Every Windows 10/11 takes these from its KnownDLLs, and Wine keeps them builtin;
# anything else is bound by the program itself once its search is narrowed.
LOADER_BOUND_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll"}

objdump, exe = sys.argv[1], sys.argv[2]
gui = "--gui" in sys.argv[3:]
headers = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
failures = []
fields = {}
imports = []
functions = set()
for line in headers.splitlines():
    parts = line.split()
    if len(parts) >= 2 and parts[0] in ("Magic", "Subsystem"):
        fields[parts[0]] = parts[1]
    if line.strip().startswith("DLL Name:"):
        imports.append(line.split(":", 1)[1].strip())
    # Import lines: "<vma> <hint> <name>" under a DLL.
    if len(parts) == 3 and all(c in "0123456789abcdef" for c in parts[0] + parts[1]):
        functions.add(parts[2])
if "file format pei-x86-64" not in headers:
    failures.append("not an x86-64 PE image")
if fields.get("Magic") != "020b":
    failures.append(f"not PE32+ (Magic {fields.get('Magic')})")
subsystem = "00000002" if gui else "00000003"
if fields.get("Subsystem") != subsystem:
    failures.append(f"Subsystem {fields.get('Subsystem')}, not {subsystem}")
if not imports:
    failures.append("no imports found")
for dll in imports:
    if dll.lower() not in LOADER_BOUND_DLLS:
        failures.append(f"the loader binds {dll}, which it may take from the program's folder")
if "SetDefaultDllDirectories" not in functions:
    failures.append("does not import SetDefaultDllDirectories: its DLL search is never narrowed")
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

#!/usr/bin/env python3
"""The real launcher's splash window under several DPI settings.

Runs TirvoSetup.exe with no package beside it (it then shows its splash and a
"package missing" box), measures the splash window from outside, takes a
screenshot of it and checks its layout at that scale, then presses OK on the box.
Wine's LogPixels is set for each run and restored at the end.

usage: splash_dpi_test.py TirvoSetup.exe splash_probe.exe SCREENSHOT_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
BACKGROUND = (0x2A, 0x2C, 0x30)
BORDER = (0x55, 0x59, 0x5F)
TRACK = (0x3A, 0x3D, 0x42)
INDICATOR = (0x6F, 0x83, 0x96)
PICTURE_SIZE = (264, 386)
SCREEN = (1920, 1080)  # the bench's Xvfb screen; no taskbar, so the work area too
# How long the display may take to show the whole splash once the box is moved off
# it: the launcher repaints the uncovered part, and Wine copies it to the display,
# each in its own time.
SETTLE_SECONDS = 10

# (LogPixels, language, expected window size)
RUNS = [
    (96, "en", (600, 250)),
    (96, "fr", (600, 250)),
    (120, "en", (750, 312)),
    (144, "en", (900, 375)),
    (192, "en", (1200, 500)),
]


def wine(*args, env=None, timeout=60):
    """Runs a Windows program; its output goes through a file, because processes
    that Wine starts on the side (wineserver, explorer) inherit a pipe and would keep
    it open long after the program ended."""
    with tempfile.TemporaryFile(mode="w+") as out:
        done = subprocess.run(["wine", *args], stdout=out, stderr=subprocess.DEVNULL, env=env,
                              timeout=timeout)
        out.seek(0)
        done.stdout = out.read()
    return done


def read_log_pixels():
    out = wine("reg", "query", DESKTOP_KEY, "/v", "LogPixels").stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0] == "LogPixels":
            return int(parts[2], 0)
    return None


def write_log_pixels(value):
    if value is None:
        wine("reg", "delete", DESKTOP_KEY, "/v", "LogPixels", "/f")
    else:
        wine("reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(value),
             "/f")


def screenshot(left, top, width, height, path):
    subprocess.run(["import", "-display", os.environ["DISPLAY"], "-window", "root", "-crop",
                    f"{width}x{height}+{left}+{top}", "+repage", path], check=True)
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True,
                         check=True).stdout
    # P6 header: magic, width, height, maxval, each followed by whitespace.
    fields = ppm.split(maxsplit=4)
    w, h, pixels = int(fields[1]), int(fields[2]), fields[4]
    return lambda x, y: tuple(pixels[3 * (int(y) * w + int(x)):3 * (int(y) * w + int(x)) + 3])


def near(a, b, tolerance=3):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def check_layout(at, width, height, e, failures, label):
    def expect(name, x, y, colours):
        got = at(x, y)
        if not any(near(got, c) for c in colours):
            failures.append(f"{label}: {name} at ({x:.0f}, {y:.0f}) is {bytes(got).hex()}")

    # Truncation of the window size keeps the float layout within a pixel of this.
    picture_height = height - 32 * e
    a = 16 * e + PICTURE_SIZE[0] * picture_height / PICTURE_SIZE[1] + 26 * e
    track_top = height - 34 * e
    track_right = width - 24 * e
    expect("border", 0, height / 2, [BORDER])
    expect("border", width - 1, height / 2, [BORDER])
    expect("empty corner", width - 20 * e, 14 * e, [BACKGROUND])
    expect("below the bar", width - 40 * e, track_top + 4 * e + 3 * e, [BACKGROUND])
    expect("above the bar", width - 40 * e, track_top - 3 * e, [BACKGROUND])
    expect("bar", width - 40 * e, track_top + 2 * e, [TRACK, INDICATOR])
    expect("bar", a + 3 * e, track_top + 2 * e, [TRACK, INDICATOR])
    expect("left of the bar", a - 3 * e, track_top + 2 * e, [BACKGROUND])
    expect("right of the bar", track_right + 3 * e, track_top + 2 * e, [BACKGROUND])
    if near(at(16 * e + 40 * e, height / 2), BACKGROUND, 8):
        failures.append(f"{label}: no picture on the left")


def check_screen(left, top, width, height, path, e, label):
    """Screenshots the splash until its layout checks out or SETTLE_SECONDS have
    passed; returns the last screenshot's failures."""
    deadline = time.monotonic() + SETTLE_SECONDS
    while True:
        found = []
        check_layout(screenshot(left, top, width, height, path), width, height, e, found, label)
        if not found or time.monotonic() > deadline:
            return found
        time.sleep(0.2)


def run(launcher, probe, shots, log_pixels, language, size, failures):
    label = f"LogPixels {log_pixels} {language}"
    write_log_pixels(log_pixels)
    env = dict(os.environ)
    env["LC_ALL"] = "fr_FR.UTF-8" if language == "fr" else "en_US.UTF-8"
    folder = tempfile.mkdtemp(prefix="tirvo-splash-")
    try:
        shutil.copy(launcher, folder)
        process = subprocess.Popen(["wine", os.path.join(folder, os.path.basename(launcher))],
                                   cwd=folder, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            probed = wine(probe, "rect", env=env)
            if probed.returncode != 0:
                failures.append(f"{label}: no splash window")
                return
            left, top, width, height, dpi = map(int, probed.stdout.split())
            if dpi != log_pixels:
                failures.append(f"{label}: Wine reports {dpi} DPI")
            if (width, height) != size:
                failures.append(f"{label}: window {width}x{height}, expected {size[0]}x{size[1]}")
            centred = ((SCREEN[0] - width) // 2, (SCREEN[1] - height) // 2)
            if (left, top) != centred:
                failures.append(f"{label}: window at ({left}, {top}), expected {centred}")
            name = f"launcher-{language}.png" if log_pixels == 96 else f"launcher-{log_pixels}dpi.png"
            failures += check_screen(left, top, width, height, os.path.join(shots, name),
                                     log_pixels / 96, label)
            print(f"{label}: {width}x{height} at ({left}, {top}), screenshot {name}")
            if wine(probe, "dismiss", env=env).returncode != 0:
                failures.append(f"{label}: no warning box to dismiss")
            if process.wait(timeout=30) != 0:
                failures.append(f"{label}: launcher exit code {process.returncode}")
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    launcher, probe, shots = sys.argv[1:4]
    os.makedirs(shots, exist_ok=True)
    failures = []
    saved = read_log_pixels()
    try:
        for log_pixels, language, size in RUNS:
            run(launcher, probe, shots, log_pixels, language, size, failures)
    finally:
        write_log_pixels(saved)
    for failure in failures:
        print("FAILED", failure)
    print(f"{len(RUNS) - len({f.split(':')[0] for f in failures})} passed, "
          f"{len({f.split(':')[0] for f in failures})} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

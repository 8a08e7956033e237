#pragma once
// A real splash window for tests and benchmarks: a borderless window whose
// procedure paints with PaintSplash, the way the launcher's does, plus what is
// needed to look at its pixels.
#include <windows.h>
#include <gdiplus.h>

#include <cstdint>
#include <vector>

// Starts GDI+ for the process; false when it cannot.
bool StartGdiplus();

// Decodes RCDATA resource `id` of this program into a GDI+ bitmap owned by the
// caller (delete it), or null.
Gdiplus::Bitmap* LoadPictureResource(int id);

// Creates and shows a width × height splash window at (x, y); the first paint has
// run when it returns. Null on failure. Like the launcher's, the window answers any
// timer with a tick and a repaint.
HWND OpenSplashWindow(int x, int y, int width, int height);

// Paints the whole window once, synchronously.
void RepaintSplash(HWND window);

// The window's client pixels as 0x00RRGGBB, row by row from the top.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
bool CaptureWindow(HWND window, Capture* capture);

// Writes the capture as a PNG file; false when GDI+ cannot.
bool SavePng(const Capture& capture, const wchar_t* path);

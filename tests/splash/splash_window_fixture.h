#pragma once
// The launcher's own splash window (its class and procedure), opened where and as
// large as a test or benchmark wants, and what is needed to look at its pixels.
#include <windows.h>
#include <gdiplus.h>

#include <cstdint>
#include <vector>

// Starts GDI+, registers the splash window's class and decodes this program's
// splash picture (RT_RCDATA 2) into g_launcher.splashPicture, as the launcher's
// start-up does. False when GDI+ did not start.
bool StartSplashTest();

// Creates and shows a width × height splash window at (x, y); the first paint has
// run when it returns. Null on failure.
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

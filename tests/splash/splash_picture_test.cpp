// The splash picture as start-up makes it: the launcher's BMP over its own rows,
// with no decoder, painted exactly as GDI+'s decoding of the same file paints; any
// other image decoded by GDI+, and bytes that hold none giving no picture.
#include <windows.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/launcher_state.h"
#include "app/startup.h"
#include "splash/gdiplus_objects.h"
#include "splash_window_fixture.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

const WORD LAUNCHER_PICTURE = 2;
const WORD JPEG_PICTURE = 3;

std::string Resource(WORD id) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
  if (found == nullptr) return std::string();
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
  return std::string(bytes, SizeofResource(module, found));
}

Bitmap* Make(const std::string& file) {
  return MakeSplashPicture(reinterpret_cast<const BYTE*>(file.data()), DWORD(file.size()));
}

// What start-up made before: GDI+'s decoding from a memory stream.
GpBitmap* Decode(const std::string& file) {
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(file.data()), UINT(file.size()));
  if (stream == nullptr) return nullptr;
  GpBitmap* bitmap = nullptr;
  GdipCreateBitmapFromStream(stream, &bitmap);
  stream->Release();
  return bitmap;
}

// Its pixels as 32-bit ARGB, row by row from the top; empty when they cannot be read.
std::vector<ARGB> Pixels(GpImage* image) {
  std::vector<ARGB> pixels;
  UINT width = 0, height = 0;
  GdipGetImageWidth(image, &width);
  GdipGetImageHeight(image, &height);
  GpRect all(0, 0, INT(width), INT(height));
  BitmapData data = {};
  if (GdipBitmapLockBits(static_cast<GpBitmap*>(image), &all, ImageLockModeRead, PixelFormat32bppARGB, &data) != Ok)
    return pixels;
  for (UINT y = 0; y < data.Height; ++y) {
    const ARGB* row = reinterpret_cast<const ARGB*>(static_cast<const BYTE*>(data.Scan0) + INT(y) * data.Stride);
    pixels.insert(pixels.end(), row, row + data.Width);
  }
  GdipBitmapUnlockBits(static_cast<GpBitmap*>(image), &data);
  return pixels;
}

// A 2 × 2 BMP file in a form the launcher leaves to GDI+: 8 bits per pixel with a
// palette, or 32 bits per pixel. Its pixels, top row first: red, green; blue, white.
std::string SmallBitmap(int bitsPerPixel) {
  const ARGB colours[4] = {0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00};  // bottom row first
  const int paletteEntries = bitsPerPixel == 8 ? 4 : 0;
  const int rowBytes = bitsPerPixel == 8 ? 4 : 8;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  file.bfType = 'B' | 'M' << 8;
  file.bfOffBits = sizeof file + sizeof info + paletteEntries * 4;
  file.bfSize = file.bfOffBits + rowBytes * 2;
  info.biSize = sizeof info;
  info.biWidth = 2;
  info.biHeight = 2;
  info.biPlanes = 1;
  info.biBitCount = WORD(bitsPerPixel);
  info.biCompression = BI_RGB;
  info.biClrUsed = paletteEntries;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
  std::string rows(rowBytes * 2, '\0');
  for (int i = 0; i < 4; ++i) {
    const int at = (i / 2) * rowBytes + (i % 2) * (bitsPerPixel / 8);
    if (bitsPerPixel == 8) {
      bytes.append(reinterpret_cast<const char*>(&colours[i]), 3);  // RGBQUAD: blue, green, red, 0
      bytes.push_back('\0');
      rows[at] = char(i);
    } else {
      rows.replace(at, 4, reinterpret_cast<const char*>(&colours[i]), 4);
    }
  }
  return bytes + rows;
}

class SplashPictureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartSplashTest()); }
};

TEST_F(SplashPictureTest, TheLaunchersBitmapIsItsPixelsWithoutADecoder) {
  // The suite's start-up made it from resource 2 already: no codec is loaded yet.
  ASSERT_NE(g_launcher.splashPicture, nullptr);
  EXPECT_EQ(GetModuleHandleW(L"windowscodecs.dll"), nullptr) << "the imaging codecs were loaded";
  PixelFormat format = 0;
  GdipGetImagePixelFormat(NativeImage(g_launcher.splashPicture), &format);
  EXPECT_EQ(format, PixelFormat24bppRGB);

  GpBitmap* decoded = Decode(Resource(LAUNCHER_PICTURE));
  ASSERT_NE(decoded, nullptr);
  const std::vector<ARGB> made = Pixels(NativeImage(g_launcher.splashPicture));
  ASSERT_EQ(made.size(), size_t(264) * 386);
  EXPECT_TRUE(made == Pixels(decoded)) << "not the pixels GDI+ decodes from the file";
  GdipDisposeImage(decoded);
}

// What the user sees: the whole splash, painted over the bitmap made over the rows
// and over GDI+'s decoding of the same file, at two scales.
TEST_F(SplashPictureTest, TheSplashIsPaintedAsWithTheDecodedPicture) {
  Bitmap* made = g_launcher.splashPicture;
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(Resource(LAUNCHER_PICTURE).data()),
                                      UINT(Resource(LAUNCHER_PICTURE).size()));
  ASSERT_NE(stream, nullptr);
  Bitmap decoded(stream, FALSE);
  stream->Release();
  ASSERT_EQ(decoded.GetLastStatus(), Ok);
  for (float scale : {1.0f, 1.5f}) {
    SCOPED_TRACE(scale);
    g_launcher.scale = scale;
    Capture captures[2];
    Bitmap* pictures[2] = {made, &decoded};
    for (int i = 0; i < 2; ++i) {
      g_launcher.splashPicture = pictures[i];
      HWND window = OpenSplashWindow(0, 0, int(600 * scale), int(250 * scale));
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(CaptureWindow(window, &captures[i]));
      DestroyWindow(window);
    }
    EXPECT_TRUE(captures[0].pixels == captures[1].pixels);
    // The picture is there: its light frame at the left edge's middle.
    const uint32_t frame = captures[0].At(int(22 * scale), captures[0].height / 2);
    EXPECT_GT((frame >> 16 & 0xFF) + (frame >> 8 & 0xFF) + (frame & 0xFF), 3u * 0xA0) << std::hex << frame;
  }
  g_launcher.splashPicture = made;
}

TEST_F(SplashPictureTest, OtherImagesAreDecodedAndNoImageGivesNoPicture) {
  struct Case {
    const char* what;
    std::string file;
    UINT width;  // 0: no picture
  };
  const Case cases[] = {
      {"JPEG", Resource(JPEG_PICTURE), 264},
      {"BMP, 8 bits and a palette", SmallBitmap(8), 2},
      {"BMP, 32 bits", SmallBitmap(32), 2},
      {"no image", "not a picture at all, only words", 0},
      {"nothing", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bitmap* picture = Make(c.file);
    if (c.width == 0) {
      EXPECT_EQ(picture, nullptr);
      continue;
    }
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetWidth(), c.width);
    GpBitmap* decoded = Decode(c.file);
    ASSERT_NE(decoded, nullptr);
    const std::vector<ARGB> pixels = Pixels(NativeImage(picture));
    EXPECT_TRUE(pixels == Pixels(decoded));
    if (c.width == 2) {
      const std::vector<ARGB> expected = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
      EXPECT_TRUE(pixels == expected);
    }
    GdipDisposeImage(decoded);
    delete picture;
  }
}

}  // namespace

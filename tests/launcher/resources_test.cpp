// The resources built into TirvoSetup.exe, read from the program file as the system
// loader and the shell see them. TIRVO_SETUP_EXE names the program.
#include <windows.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

#pragma pack(push, 2)
// The pack of 2 keeps this at the 14 bytes it takes in the resource. With default alignment it
// would grow to 16, and every entry after the first would be read from the wrong place.
struct GroupIconEntry {
  BYTE width;  // 0 stands for 256
  BYTE height;
  BYTE colorCount;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytesInResource;
  WORD id;
};
struct GroupIconHeader {
  WORD reserved;
  WORD type;
  WORD count;
  // Stands for as many entries as count says. Reading past the first is valid only once the
  // resource's size has been checked against count.
  GroupIconEntry entries[1];
};
#pragma pack(pop)

// Reads the byte order PNG uses: 00 00 01 00 gives 256. The casts come before the shifts because a
// BYTE promotes to int, which a first byte of 0x80 or more would overflow.
uint32_t BigEndian32(const BYTE* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t path[MAX_PATH] = L"";
    ASSERT_GT(GetEnvironmentVariableW(L"TIRVO_SETUP_EXE", path, MAX_PATH), 0u);
    exePath = path;
    // Mapped as data, the program's resources can be read without running any of its code or
    // loading the DLLs it imports.
    module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << GetLastError();
  }
  void TearDown() override {
    // TearDown runs even when an ASSERT in SetUp has failed, so module may still be null here.
    if (module != nullptr) FreeLibrary(module);
  }

  // The bytes of one resource; empty when it is missing.
  std::string Resource(LPCWSTR type, WORD id) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return std::string();
    // LockResource gives a pointer into the mapped module, with nothing to free. The copy takes
    // its length from SizeofResource, so zero bytes inside the data are kept.
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return std::string(bytes, SizeofResource(module, found));
  }

  std::wstring exePath;
  HMODULE module = nullptr;
};

TEST_F(ResourcesTest, IconGroupHoldsSevenSquarePngImages) {
  std::string group = Resource(RT_GROUP_ICON, 1);
  // The 6 bytes before the entries must be there before count is read.
  ASSERT_GE(group.size(), 6u);
  const GroupIconHeader* header = reinterpret_cast<const GroupIconHeader*>(group.data());
  ASSERT_EQ(header->count, 7);
  // 6 + 14 * 7 = 104 bytes exactly, which also keeps entries[0] to entries[6] inside the string.
  ASSERT_EQ(group.size(), 6u + 14u * 7);
  const int sides[] = {16, 24, 32, 48, 64, 128, 256};
  for (int i = 0; i < 7; ++i) {
    const GroupIconEntry& entry = header->entries[i];
    SCOPED_TRACE("image " + std::to_string(i));
    EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sides[i]);
    EXPECT_EQ(entry.height == 0 ? 256 : entry.height, sides[i]);
    EXPECT_EQ(entry.bitCount, 32);
    EXPECT_EQ(entry.id, i + 1);
    std::string image = Resource(RT_ICON, entry.id);
    // The 8-byte signature and the whole first chunk: 4 bytes of length, 4 of type, 13 of data and
    // 4 of checksum make 33. Every offset read below lies within them.
    ASSERT_GE(image.size(), 33u);
    ASSERT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    // Points at the chunk's length field, so the type is at 4, the width at 8 and the height at
    // 12.
    const BYTE* ihdr = reinterpret_cast<const BYTE*>(image.data()) + 8;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(ihdr) + 4, 4), "IHDR");
    EXPECT_EQ(BigEndian32(ihdr + 8), uint32_t(sides[i]));
    EXPECT_EQ(BigEndian32(ihdr + 12), uint32_t(sides[i]));
    EXPECT_EQ(ihdr[16], 8);  // bits per channel
    EXPECT_EQ(ihdr[17], 6);  // RGBA
  }
}

TEST_F(ResourcesTest, IconLoadsAtTheSystemsSizes) {
  for (int side : {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CXSMICON)}) {
    HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
    EXPECT_NE(icon, nullptr) << side;
    // Loaded without LR_SHARED, the icon belongs to the test and must be destroyed.
    if (icon != nullptr) DestroyIcon(icon);
  }
}

// A picture decoded by GDI+, as 32-bit ARGB pixels row by row from the top.
struct Decoded {
  UINT width = 0;
  UINT height = 0;
  std::vector<Gdiplus::ARGB> pixels;
};

// Appends to decoded->pixels, so the caller passes an empty Decoded. Locking as 32-bit ARGB makes
// GDI+ convert whatever format the bitmap has, which lets a 24-bit BMP and a JPEG be compared
// pixel by pixel. When the lock fails, no pixels are added.
bool ReadPixels(Gdiplus::GpBitmap* bitmap, Decoded* decoded) {
  using namespace Gdiplus::DllExports;
  GdipGetImageWidth(bitmap, &decoded->width);
  GdipGetImageHeight(bitmap, &decoded->height);
  Gdiplus::Rect all(0, 0, INT(decoded->width), INT(decoded->height));
  Gdiplus::BitmapData data;
  if (GdipBitmapLockBits(bitmap, &all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
    return false;
  for (UINT y = 0; y < data.Height; ++y) {
    // Stride, not the width, tells how many bytes separate two rows.
    const Gdiplus::ARGB* row =
        reinterpret_cast<const Gdiplus::ARGB*>(static_cast<const BYTE*>(data.Scan0) + y * data.Stride);
    decoded->pixels.insert(decoded->pixels.end(), row, row + data.Width);
  }
  GdipBitmapUnlockBits(bitmap, &data);
  return true;
}

// GDI+ must be running. The bitmap is disposed of whether or not its pixels could be read.
bool DecodeFile(const wchar_t* path, Decoded* decoded) {
  Gdiplus::GpBitmap* bitmap = nullptr;
  if (Gdiplus::DllExports::GdipCreateBitmapFromFile(path, &bitmap) != Gdiplus::Ok) return false;
  bool read = ReadPixels(bitmap, decoded);
  Gdiplus::DllExports::GdipDisposeImage(bitmap);
  return read;
}

// The distributed picture is splash.jpg; the launcher carries its pixels as GDI+
// decodes them, uncompressed, so that no JPEG decoder starts on the way to the
// first paint. TIRVO_SPLASH_JPEG names the JPEG.
TEST_F(ResourcesTest, SplashPictureIsTheDistributedJpegsPixelsUncompressed) {
  std::string picture = Resource(RT_RCDATA, 2);
  ASSERT_GE(picture.size(), sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER));
  const BYTE* bytes = reinterpret_cast<const BYTE*>(picture.data());
  ASSERT_EQ(bytes[0], 'B');
  ASSERT_EQ(bytes[1], 'M');
  BITMAPINFOHEADER info;
  // Copied out because the header starts at offset 14, which is not aligned for its 4-byte fields.
  memcpy(&info, bytes + sizeof(BITMAPFILEHEADER), sizeof info);
  EXPECT_EQ(info.biWidth, 264);
  EXPECT_EQ(info.biHeight, 386);
  EXPECT_EQ(info.biBitCount, 24);
  EXPECT_EQ(info.biCompression, DWORD(BI_RGB));

  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  // GDI+ decodes it from a memory stream, as start-up does.
  IStream* stream = SHCreateMemStream(bytes, UINT(picture.size()));
  ASSERT_NE(stream, nullptr);
  Gdiplus::GpBitmap* bitmap = nullptr;
  EXPECT_EQ(Gdiplus::DllExports::GdipCreateBitmapFromStream(stream, &bitmap), Gdiplus::Ok);
  stream->Release();
  Decoded resource, jpeg;
  if (bitmap != nullptr) {
    EXPECT_TRUE(ReadPixels(bitmap, &resource));
    Gdiplus::DllExports::GdipDisposeImage(bitmap);
  }
  wchar_t jpegPath[MAX_PATH] = L"";
  ASSERT_GT(GetEnvironmentVariableW(L"TIRVO_SPLASH_JPEG", jpegPath, MAX_PATH), 0u);
  EXPECT_TRUE(DecodeFile(jpegPath, &jpeg));
  // Both bitmaps are disposed of by now, as they must be before shutdown; the pixels compared
  // below are copies in vectors.
  Gdiplus::GdiplusShutdown(token);

  EXPECT_EQ(resource.width, 264u);
  EXPECT_EQ(resource.height, 386u);
  // Stops the test before the fixed indexes below could pass the end of a shorter picture.
  ASSERT_EQ(resource.pixels.size(), size_t(264) * 386);
  EXPECT_TRUE(resource.pixels == jpeg.pixels) << "not splash.jpg's pixels: write splash.bmp anew (make-artwork.sh)";
  // The corners are dark and the frame light, in the picture's own pixels.
  Gdiplus::ARGB corner = resource.pixels[0], frame = resource.pixels[12 * 264 + 132];
  // The sum of red, green and blue without alpha: below 192, an average under 0x40 per channel.
  // The frame's pixel, at row 12 and column 132, must pass 576, an average over 0xC0.
  EXPECT_LT((corner >> 16 & 0xFF) + (corner >> 8 & 0xFF) + (corner & 0xFF), 3u * 0x40) << std::hex << corner;
  EXPECT_GT((frame >> 16 & 0xFF) + (frame >> 8 & 0xFF) + (frame & 0xFF), 3u * 0xC0) << std::hex << frame;
}

TEST_F(ResourcesTest, ManifestAsksForTheUsersRightsAndSystemDpi) {
  std::string manifest = Resource(MAKEINTRESOURCEW(24), 1);  // RT_MANIFEST
  ASSERT_FALSE(manifest.empty());
  const char* expected[] = {
      R"(<assemblyIdentity type="win32" name="Maubrac.Tirvo.Lanceur" version="1.0.0.0" processorArchitecture="amd64"/>)",
      R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
      R"(processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>)",
      R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
      R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>)",
      R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)",
  };
  // A plain text search: attribute order, spacing and quotes must match too.
  for (const char* part : expected) EXPECT_NE(manifest.find(part), std::string::npos) << part;
  size_t first = manifest.find("<supportedOS");
  // Searching from first + 1 steps past the entry already found. With no entry at all, first + 1
  // wraps to 0 and nothing is found here either; the loop above catches that case.
  EXPECT_EQ(manifest.find("<supportedOS", first + 1), std::string::npos) << "one supported OS only";
}

TEST_F(ResourcesTest, VersionIsOneZeroZeroZero) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(exePath.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(exePath.c_str(), 0, size, &block[0]));
  // Will point into block, so it is not freed and is valid only while block lives.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  ASSERT_TRUE(VerQueryValueW(&block[0], L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
  // The high word is the first number and the low word the second, so 0x00010000 is 1.0; the LS
  // field holds the last two.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
}

}  // namespace

// launcher_resources_test --write-splash-bmp JPEG BMP writes BMP from JPEG's
// pixels as GDI+ decodes them: 24 bits, uncompressed, rows bottom-up, each padded
// to whole 4-byte words. Otherwise the tests run.
int WriteSplashBitmap(const wchar_t* jpegPath, const wchar_t* bmpPath) {
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 1;
  Decoded jpeg;
  bool decoded = DecodeFile(jpegPath, &jpeg);
  Gdiplus::GdiplusShutdown(token);
  if (!decoded) return 1;
  // Rounds up to a multiple of 4: a width of 5 takes 15 bytes and gives 16, while 264 takes 792
  // and stays so.
  const DWORD rowBytes = (jpeg.width * 3 + 3) & ~3u;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  // 0x4D42, stored low byte first, so the file begins with "BM".
  file.bfType = 'B' | 'M' << 8;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + rowBytes * jpeg.height;
  info.biSize = sizeof info;
  info.biWidth = LONG(jpeg.width);
  info.biHeight = LONG(jpeg.height);
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  info.biSizeImage = rowBytes * jpeg.height;
  FILE* out = _wfopen(bmpPath, L"wb");
  if (out == nullptr) return 1;
  fwrite(&file, sizeof file, 1, out);
  fwrite(&info, sizeof info, 1, out);
  // The padding bytes are never written in the loop and stay zero in each row.
  std::vector<BYTE> row(rowBytes, 0);
  // A positive biHeight means the bottom row comes first. Testing before the decrement lets the
  // unsigned y reach 0 and stop, and a height of 0 writes no row.
  for (UINT y = jpeg.height; y-- > 0;) {
    for (UINT x = 0; x < jpeg.width; ++x) {
      const Gdiplus::ARGB argb = jpeg.pixels[size_t(y) * jpeg.width + x];
      // ARGB has blue in its low byte, and the file wants blue, green, red; alpha is dropped.
      row[x * 3] = BYTE(argb);
      row[x * 3 + 1] = BYTE(argb >> 8);
      row[x * 3 + 2] = BYTE(argb >> 16);
    }
    fwrite(row.data(), 1, row.size(), out);
  }
  // fclose writes out what is still buffered, so its failure counts as a failed run.
  return fclose(out) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  int count = 0;
  // Taken from the wide command line because argv is narrow and could lose characters of a path.
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (count == 4 && lstrcmpW(arguments[1], L"--write-splash-bmp") == 0) {
    return WriteSplashBitmap(arguments[2], arguments[3]);
  }
  LocalFree(arguments);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

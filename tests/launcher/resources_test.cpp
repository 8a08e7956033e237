// The resources built into TirvoSetup.exe, read from the program file as the system
// loader and the shell see them. TIRVO_SETUP_EXE names the program.
#include <windows.h>
#include <gdiplus.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>

namespace {

#pragma pack(push, 2)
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
  GroupIconEntry entries[1];
};
#pragma pack(pop)

uint32_t BigEndian32(const BYTE* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t path[MAX_PATH] = L"";
    ASSERT_GT(GetEnvironmentVariableW(L"TIRVO_SETUP_EXE", path, MAX_PATH), 0u);
    exePath = path;
    module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module != nullptr) FreeLibrary(module);
  }

  // The bytes of one resource; empty when it is missing.
  std::string Resource(LPCWSTR type, WORD id) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return std::string();
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return std::string(bytes, SizeofResource(module, found));
  }

  std::wstring exePath;
  HMODULE module = nullptr;
};

TEST_F(ResourcesTest, IconGroupHoldsSevenSquarePngImages) {
  std::string group = Resource(RT_GROUP_ICON, 1);
  ASSERT_GE(group.size(), 6u);
  const GroupIconHeader* header = reinterpret_cast<const GroupIconHeader*>(group.data());
  ASSERT_EQ(header->count, 7);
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
    ASSERT_GE(image.size(), 33u);
    ASSERT_EQ(image.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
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
    if (icon != nullptr) DestroyIcon(icon);
  }
}

TEST_F(ResourcesTest, SplashPictureIsABaselineJpegOf264By386) {
  std::string jpeg = Resource(RT_RCDATA, 2);
  ASSERT_GE(jpeg.size(), 4u);
  const BYTE* bytes = reinterpret_cast<const BYTE*>(jpeg.data());
  ASSERT_EQ(bytes[0], 0xFF);
  ASSERT_EQ(bytes[1], 0xD8);
  // Walk the marker segments up to the frame header.
  size_t at = 2;
  bool sawFrame = false;
  while (at + 4 <= jpeg.size() && bytes[at] == 0xFF) {
    BYTE marker = bytes[at + 1];
    size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      ASSERT_LE(at + 2 + 8, jpeg.size());
      EXPECT_EQ(marker, 0xC0) << "not a baseline frame";
      EXPECT_EQ(bytes[at + 4], 8);                                     // precision
      EXPECT_EQ(size_t(bytes[at + 5]) << 8 | bytes[at + 6], 386u);     // height
      EXPECT_EQ(size_t(bytes[at + 7]) << 8 | bytes[at + 8], 264u);     // width
      EXPECT_EQ(bytes[at + 9], 3);                                     // components
      sawFrame = true;
      break;
    }
    at += 2 + length;
  }
  EXPECT_TRUE(sawFrame);

  // GDI+ decodes it from a memory stream, as start-up does.
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  IStream* stream = SHCreateMemStream(bytes, UINT(jpeg.size()));
  ASSERT_NE(stream, nullptr);
  Gdiplus::GpBitmap* bitmap = nullptr;
  EXPECT_EQ(Gdiplus::DllExports::GdipCreateBitmapFromStream(stream, &bitmap), Gdiplus::Ok);
  stream->Release();
  if (bitmap != nullptr) {
    UINT width = 0, height = 0;
    Gdiplus::DllExports::GdipGetImageWidth(bitmap, &width);
    Gdiplus::DllExports::GdipGetImageHeight(bitmap, &height);
    EXPECT_EQ(width, 264u);
    EXPECT_EQ(height, 386u);
    // The corners are dark and the frame light, in the picture's own pixels.
    Gdiplus::ARGB corner = 0, frame = 0;
    Gdiplus::DllExports::GdipBitmapGetPixel(bitmap, 0, 0, &corner);
    Gdiplus::DllExports::GdipBitmapGetPixel(bitmap, 132, 12, &frame);
    EXPECT_LT((corner >> 16 & 0xFF) + (corner >> 8 & 0xFF) + (corner & 0xFF), 3u * 0x40) << std::hex << corner;
    EXPECT_GT((frame >> 16 & 0xFF) + (frame >> 8 & 0xFF) + (frame & 0xFF), 3u * 0xC0) << std::hex << frame;
    Gdiplus::DllExports::GdipDisposeImage(bitmap);
  }
  Gdiplus::GdiplusShutdown(token);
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
  for (const char* part : expected) EXPECT_NE(manifest.find(part), std::string::npos) << part;
  size_t first = manifest.find("<supportedOS");
  EXPECT_EQ(manifest.find("<supportedOS", first + 1), std::string::npos) << "one supported OS only";
}

TEST_F(ResourcesTest, VersionIsOneZeroZeroZero) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(exePath.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(exePath.c_str(), 0, size, &block[0]));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  ASSERT_TRUE(VerQueryValueW(&block[0], L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
}

}  // namespace

// Whole-file input/output on real files in the prefix's temporary folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "package/whole_file.h"

namespace {

class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    folder_ = std::wstring(temp) + L"tirvo-whole-file-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  void TearDown() override {
    for (const std::wstring& name : created_) DeleteFileW(name.c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  std::wstring PathOf(const wchar_t* name) {
    std::wstring path = folder_ + L"\\" + name;
    created_.push_back(path);
    return path;
  }

  // A file of size bytes that takes no disk space: only its end is set.
  std::wstring SparseFile(const wchar_t* name, int64_t size) {
    std::wstring path = PathOf(name);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = size;
    EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
    return path;
  }

  std::string Content(const std::wstring& path) {
    ByteBuffer buffer = {nullptr, 0};
    if (!ReadWholeFile(path.c_str(), buffer)) return "<unreadable>";
    std::string text(reinterpret_cast<const char*>(buffer.data), buffer.length);
    ReleaseBuffer(buffer);
    return text;
  }

  std::wstring folder_;
  std::vector<std::wstring> created_;
};

void ExpectRefused(const std::wstring& path, const char* what) {
  ByteBuffer buffer = {nullptr, 0};
  EXPECT_FALSE(ReadWholeFile(path.c_str(), buffer)) << what;
  EXPECT_EQ(buffer.data, nullptr) << what;
  EXPECT_EQ(buffer.length, 0u) << what;
}

TEST_F(WholeFileTest, SizeLimits) {
  std::wstring empty = PathOf(L"empty");
  ASSERT_TRUE(WriteWholeFile(empty.c_str(), nullptr, 0));  // 0 bytes: an empty file, and true
  EXPECT_NE(GetFileAttributesW(empty.c_str()), INVALID_FILE_ATTRIBUTES);
  ExpectRefused(empty, "empty file");
  ExpectRefused(PathOf(L"missing"), "missing file");
  ExpectRefused(SparseFile(L"too-large", 0x20000000), "0x20000000 bytes");

  std::wstring one = PathOf(L"one");
  ASSERT_TRUE(WriteWholeFile(one.c_str(), reinterpret_cast<const unsigned char*>("x"), 1));
  EXPECT_EQ(Content(one), "x");

  ByteBuffer largest = {nullptr, 0};
  ASSERT_TRUE(ReadWholeFile(SparseFile(L"largest", 0x1FFFFFFF).c_str(), largest));
  EXPECT_EQ(largest.length, 0x1FFFFFFFu);
  EXPECT_EQ(largest.data[0x1FFFFFFE], 0);
  ReleaseBuffer(largest);
}

TEST_F(WholeFileTest, FileHeldOpenForWritingIsRefused) {
  std::wstring path = PathOf(L"busy");
  ASSERT_TRUE(WriteWholeFile(path.c_str(), reinterpret_cast<const unsigned char*>("busy"), 4));
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ExpectRefused(path, "held open for writing");
  CloseHandle(writer);

  // A mere reader does not keep it out.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Content(path), "busy");
  CloseHandle(reader);
}

TEST_F(WholeFileTest, WriteReplacesALongerFile) {
  std::wstring path = PathOf(L"replaced");
  std::string longer(10000, 'o');
  ASSERT_TRUE(WriteWholeFile(path.c_str(), reinterpret_cast<const unsigned char*>(longer.data()), longer.size()));
  ASSERT_TRUE(WriteWholeFile(path.c_str(), reinterpret_cast<const unsigned char*>("new"), 3));
  EXPECT_EQ(Content(path), "new");
}

TEST_F(WholeFileTest, WriteFailsWhereNoFileCanBeMade) {
  std::wstring path = folder_ + L"\\no such folder\\file";
  EXPECT_FALSE(WriteWholeFile(path.c_str(), reinterpret_cast<const unsigned char*>("x"), 1));
  // And over a file someone holds open without sharing.
  std::wstring locked = PathOf(L"locked");
  HANDLE holder = CreateFileW(locked.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteWholeFile(locked.c_str(), reinterpret_cast<const unsigned char*>("x"), 1));
  CloseHandle(holder);
}

// The staged installer's write: a name someone took first is never written through,
// whatever stands there, and keeps what it held.
TEST_F(WholeFileTest, WriteNewRefusesATakenNameAndLeavesItAsItWas) {
  const unsigned char* fresh = reinterpret_cast<const unsigned char*>("new");
  std::wstring outside = PathOf(L"outside");
  ASSERT_TRUE(WriteWholeFile(outside.c_str(), reinterpret_cast<const unsigned char*>("outside"), 7));
  std::wstring file = PathOf(L"file");
  ASSERT_TRUE(WriteWholeFile(file.c_str(), reinterpret_cast<const unsigned char*>("file"), 4));
  std::wstring link = PathOf(L"hard link");
  ASSERT_TRUE(CreateHardLinkW(link.c_str(), outside.c_str(), nullptr));
  std::wstring folder = folder_ + L"\\folder";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));

  EXPECT_FALSE(WriteNewWholeFile(file.c_str(), fresh, 3));
  EXPECT_EQ(Content(file), "file");
  EXPECT_FALSE(WriteNewWholeFile(link.c_str(), fresh, 3));
  EXPECT_EQ(Content(outside), "outside");
  EXPECT_EQ(Content(link), "outside");
  EXPECT_FALSE(WriteNewWholeFile(folder.c_str(), fresh, 3));
  EXPECT_EQ(GetFileAttributesW(folder.c_str()), DWORD(FILE_ATTRIBUTE_DIRECTORY));
  RemoveDirectoryW(folder.c_str());
}

TEST_F(WholeFileTest, WriteNewMakesTheFileOrLeavesNothing) {
  std::wstring made = PathOf(L"made");
  ASSERT_TRUE(WriteNewWholeFile(made.c_str(), reinterpret_cast<const unsigned char*>("new"), 3));
  EXPECT_EQ(Content(made), "new");
  std::wstring empty = PathOf(L"empty");
  ASSERT_TRUE(WriteNewWholeFile(empty.c_str(), nullptr, 0));
  EXPECT_NE(GetFileAttributesW(empty.c_str()), INVALID_FILE_ATTRIBUTES);

  // Bytes that cannot be read make the write fail after the file was made: reserved
  // memory, never committed.
  void* reserved = VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(reserved, nullptr);
  std::wstring failed = PathOf(L"failed");
  EXPECT_FALSE(WriteNewWholeFile(failed.c_str(), static_cast<const unsigned char*>(reserved), 65536));
  EXPECT_EQ(GetFileAttributesW(failed.c_str()), INVALID_FILE_ATTRIBUTES) << "a failed write left its file";
  VirtualFree(reserved, 0, MEM_RELEASE);
}

}  // namespace

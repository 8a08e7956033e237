// Whole-file input/output on real files in the prefix's temporary folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "package/present_pages.h"
#include "package/whole_file.h"

// The runner is linked with --wrap=__imp_CreateThread, so that a test can have
// threads fail to start: each g_threadFailEvery-th asked for fails (0: none).
int g_threadFailEvery = 0;
// Counts the CreateThread calls that came through the wrapper, refused ones included. A test sets
// it to 0 first, so that its pattern of failures starts at the first call.
int g_threadsAsked = 0;

// An __imp_ symbol is a variable holding the function's address, not the function itself, so the
// type, __real_ and __wrap_ all have to be function pointers.
typedef HANDLE(WINAPI* CreateThreadFunction)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                                             LPDWORD);
// With --wrap the linker resolves this name to the genuine import pointer and sends other
// references to __wrap___imp_CreateThread. C linkage keeps both names unmangled so that they
// match.
extern "C" CreateThreadFunction __real___imp_CreateThread;

namespace {

HANDLE WINAPI CreateThreadOrFail(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                 LPVOID parameter, DWORD flags, LPDWORD id) {
  // Counted before the test below, so the first call is number 1: with g_threadFailEvery at 2,
  // calls 1 and 3 start and 2 and 4 fail; with 1, none starts.
  ++g_threadsAsked;
  if (g_threadFailEvery > 0 && g_threadsAsked % g_threadFailEvery == 0) {
    // A failed CreateThread returns null and sets the last error, so the simulated failure does
    // both.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return __real___imp_CreateThread(security, stack, start, parameter, flags, id);
}

}  // namespace

extern "C" {
// Needs external linkage, hence its place between the two anonymous namespaces. Its initialiser is
// a constant address, so the pointer is valid before any dynamic initialiser runs.
CreateThreadFunction __wrap___imp_CreateThread = CreateThreadOrFail;
}

namespace {

// Gives each test a folder of its own process and clears it afterwards. Only paths obtained from
// PathOf are deleted; a test that makes anything else there must remove it itself.
class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    // GetTempPathW returns a path that ends in a backslash, so the name is appended directly. The
    // process id keeps runners working at the same time apart.
    folder_ = std::wstring(temp) + L"tirvo-whole-file-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  void TearDown() override {
    // Files go before the folder, because RemoveDirectoryW removes only an empty one. Names that
    // were never made just fail to delete, which does no harm.
    for (const std::wstring& name : created_) DeleteFileW(name.c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  // Composes and records the path but creates nothing, which is why SizeLimits can use it for a
  // missing file.
  std::wstring PathOf(const wchar_t* name) {
    std::wstring path = folder_ + L"\\" + name;
    created_.push_back(path);
    return path;
  }

  // A file of size bytes that takes no disk space: only its end is set.
  std::wstring SparseFile(const wchar_t* name, int64_t size) {
    std::wstring path = PathOf(name);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function returning a string.
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end;
    end.QuadPart = size;
    // Moving the pointer past the end does not change the size by itself; SetEndOfFile then fixes
    // the length at that position.
    EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
    return path;
  }

  // An empty file also gives "<unreadable>", since ReadWholeFile refuses 0 bytes. The string is
  // built with an explicit length, so NUL bytes are kept.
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

// A refusal must also leave the buffer null and of length 0, not merely return false.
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
  // One byte below the refused 0x20000000, so the two cases pin the limit from both sides. The
  // block is read in full, so this test needs about 512 MiB of memory.
  ASSERT_TRUE(ReadWholeFile(SparseFile(L"largest", 0x1FFFFFFF).c_str(), largest));
  EXPECT_EQ(largest.length, 0x1FFFFFFFu);
  EXPECT_EQ(largest.data[0x1FFFFFFE], 0);
  ReleaseBuffer(largest);
}

TEST_F(WholeFileTest, FileHeldOpenForWritingIsRefused) {
  std::wstring path = PathOf(L"busy");
  ASSERT_TRUE(WriteWholeFile(path.c_str(), reinterpret_cast<const unsigned char*>("busy"), 4));
  // The writer shares both reading and writing, so its own mode keeps nobody out: the refusal has
  // to come from the sharing ReadWholeFile asks for.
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
  // If the old length survived the second write, the content would be "new" followed by 9997 times
  // 'o'.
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
  // Share mode 0 makes any second open for writing fail for as long as holder is open.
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
  // A hard link is a second name for the same file, so writing through it would change "outside".
  // That is why both names are read back.
  std::wstring link = PathOf(L"hard link");
  ASSERT_TRUE(CreateHardLinkW(link.c_str(), outside.c_str(), nullptr));
  // Not taken from PathOf, because DeleteFileW does not remove directories. Left in place, it
  // would also keep TearDown from removing the test folder.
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

// Big blocks have their pages made present by several threads before the read: the
// bytes read must be the file's, every page's first byte included, whether those
// threads start or not.
TEST_F(WholeFileTest, LargeReadIsExactWhateverThreadsStart) {
  // Enough for several threads' shares; the extra 4097 bytes, one 4 KiB page and one byte, make
  // the length uneven.
  const uint64_t size = 4 * PRESENT_PAGES_BYTES_PER_THREAD + 4097;
  std::string bytes(size, '\0');
  // Values run from 1 to 255 and are never 0, so a byte zeroed after the read, or never read,
  // shows up as a difference. For i = 1 the shift gives 1296111, whose remainder by 255 is 201, so
  // the byte is 202.
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(1 + (i * 2654435761u >> 11) % 255);
  std::wstring path = PathOf(L"large");
  ASSERT_TRUE(WriteWholeFile(path.c_str(), reinterpret_cast<const unsigned char*>(bytes.data()), size));
  struct Case {
    const char* what;
    int failEvery;  // of the threads asked for, each failEvery-th fails to start; 0: none
  };
  const Case cases[] = {{"every thread starts", 0}, {"no thread starts", 1}, {"every second fails", 2}};
  for (const Case& one : cases) {
    g_threadFailEvery = one.failEvery;
    g_threadsAsked = 0;
    ByteBuffer buffer = {nullptr, 0};
    ASSERT_TRUE(ReadWholeFile(path.c_str(), buffer)) << one.what;
    // Switched off right after the read, so that threads started later in the process are not
    // refused.
    g_threadFailEvery = 0;
    ASSERT_EQ(buffer.length, size) << one.what;
    EXPECT_TRUE(memcmp(buffer.data, bytes.data(), size) == 0) << one.what << ": bytes differ";
    ReleaseBuffer(buffer);
    // With one core the work stays on the calling thread, as the table in ThreadsOnlyWhereTheyPay
    // expects, so no request is required then.
    if (AvailableCores() > 1) {
      EXPECT_GT(g_threadsAsked, 0) << one.what << ": no thread was asked for";
    }
  }
}

// A small package must not pay for threads; a large one gets no more than help.
TEST(PresentPages, ThreadsOnlyWhereTheyPay) {
  const uint64_t MIB = 1u << 20;
  struct Row {
    uint64_t length;
    uint32_t cores;
    uint32_t threads;
  };
  // Length, cores and a fixed maximum each limit the result. One byte short of two shares stays on
  // one thread even with 15 cores, while 256 MiB follows the cores for 1, 2 and 4 and then stops
  // at the maximum.
  const Row rows[] = {{1 * MIB, 15, 1},  {2 * PRESENT_PAGES_BYTES_PER_THREAD - 1, 15, 1},
                      {256 * MIB, 1, 1}, {256 * MIB, 2, 2},
                      {256 * MIB, 4, 4}, {256 * MIB, 15, PRESENT_PAGES_MAX_THREADS},
                      {0x1FFFFFFF, 64, PRESENT_PAGES_MAX_THREADS}};
  for (const Row& row : rows) {
    EXPECT_EQ(PresentPagesThreads(row.length, row.cores), row.threads) << row.length << " bytes, " << row.cores << " cores";
  }
}

}  // namespace

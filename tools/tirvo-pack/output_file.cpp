// rand_s, the C runtime's door to the system's random numbers, is declared only on request.
#define _CRT_RAND_S
#include "output_file.h"

#include <errno.h>
#include <algorithm>
#include <string.h>

#include "allocation.h"
#include "file_name_rules.h"
#include "package/whole_file.h"
#include "utf8.h"

#ifdef _WIN32
#include <stdlib.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Enough tries to step past any number of names taken by chance: each one is
// drawn from 2^48.
const int TEMPORARY_NAME_TRIES = 16;
const char TEMPORARY_PREFIX[] = ".tirvo-pack-";

#ifdef _WIN32
typedef HANDLE OutputHandle;
const OutputHandle NO_OUTPUT = INVALID_HANDLE_VALUE;
#else
typedef int OutputHandle;
const OutputHandle NO_OUTPUT = -1;
#endif

// The temporary file being written. On POSIX the output's folder is held open
// and the file is made, renamed and removed through it, so that it is never left
// behind in a folder moved meanwhile; on Windows its handle does all that.
struct TemporaryFile {
  OutputHandle file;
  int folder;        // POSIX: the output's folder; -1 on Windows
  std::string name;  // its last component
  std::string path;  // the output's folder as given, then name: for messages (and Windows' calls)
};

#ifdef _WIN32
std::string LastError() { return "Windows error " + std::to_string(GetLastError()); }

std::string WriteError() { return LastError(); }

bool RandomBits(uint64_t& bits) {
  unsigned int low, high;
  if (rand_s(&low) != 0 || rand_s(&high) != 0) return false;
  bits = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

bool OpenOutputFolder(const std::string&, TemporaryFile& temporary, std::string&) {
  temporary.folder = -1;
  return true;
}

void CloseOutputFolder(const TemporaryFile&) {}

// A new file only, shared with no one while it is open: no other program can
// write, rename or remove it under the tool.
OutputHandle CreateNewFile(const TemporaryFile& temporary, bool& exists) {
  HANDLE file = CreateFileW(WidePath(temporary.path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  exists = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
  return file;
}

bool WriteAndFlush(OutputHandle file, const std::vector<unsigned char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return FlushFileBuffers(file) != 0;
}

// Reads from the start into the whole of into, sized one byte above what was
// written so that a longer file shows, and cuts into to what was read.
bool ReadBack(OutputHandle file, std::vector<unsigned char>& into) {
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  size_t done = 0;
  DWORD got = 1;
  while (done < into.size() && got > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(into.size() - done, 1u << 30));
    if (!ReadFile(file, into.data() + done, chunk, &got, nullptr)) return false;
    done += got;
  }
  into.resize(done);
  return true;
}

bool HandleIdentity(OutputHandle file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  identity.volume = information.dwVolumeSerialNumber;
  identity.file = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return true;
}

// True when the temporary file's name still names the file written: in a folder
// others may write to, the name can have been given to another file meanwhile.
bool StillNamed(const TemporaryFile& temporary) {
  FileIdentity written, named;
  return HandleIdentity(temporary.file, written) && InspectPath(temporary.path, named) == KIND_REGULAR &&
         SameFile(written, named);
}

// The rename goes through the handle, to the path as given.
bool FolderStayed(const TemporaryFile&, const std::string&) { return true; }

// Through the handle, so that the file renamed is the one written.
bool RenameOver(const TemporaryFile& temporary, const std::string& path) {
  std::wstring target = WidePath(path);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  memcpy(rename->FileName, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  return SetFileInformationByHandle(temporary.file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0 &&
         FlushFileBuffers(temporary.file) != 0;
}

void MarkForDeletion(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Removes the file through its handle, whatever its name now is, and closes it.
void Discard(const TemporaryFile& temporary, bool /*stillNamed*/) {
  MarkForDeletion(temporary.file);
  CloseHandle(temporary.file);
}

bool CloseFile(OutputHandle file) { return CloseHandle(file) != 0; }

// The rename's own write-through flush covers the folder's entry.
bool FlushFolder(const TemporaryFile&) { return true; }

// Ctrl+C, Ctrl+Break and a closed console end the tool through its console
// handler, on a thread of its own: the file is marked for deletion through its
// handle, and the lock, kept, stops the main thread from renaming it meanwhile.
CRITICAL_SECTION g_temporaryLock;
HANDLE g_temporaryFile = INVALID_HANDLE_VALUE;

BOOL WINAPI RemoveTemporaryOnBreak(DWORD) {
  EnterCriticalSection(&g_temporaryLock);
  if (g_temporaryFile != INVALID_HANDLE_VALUE) MarkForDeletion(g_temporaryFile);
  return FALSE;  // on to the default handler, which ends the process as usual
}

void HoldSignals() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    InitializeCriticalSection(&g_temporaryLock);
    SetConsoleCtrlHandler(RemoveTemporaryOnBreak, TRUE);
  }
  EnterCriticalSection(&g_temporaryLock);
}

void ReleaseSignals() { LeaveCriticalSection(&g_temporaryLock); }

void NoteTemporaryFile(const TemporaryFile& temporary) { g_temporaryFile = temporary.file; }
void ForgetTemporaryFile() { g_temporaryFile = INVALID_HANDLE_VALUE; }
void RemoveNotedTemporaryFile() {
  if (g_temporaryFile != INVALID_HANDLE_VALUE) MarkForDeletion(g_temporaryFile);
}
#else
std::string LastError() { return strerror(errno); }

// With SIGXFSZ ignored, a write past the file-size limit fails with EFBIG.
std::string WriteError() {
  int error = errno;
  struct rlimit limit;
  if (error == EFBIG && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return std::string(strerror(error)) + ": it would pass the file-size limit of " +
           std::to_string(static_cast<uint64_t>(limit.rlim_cur)) + " bytes (ulimit -f)";
  }
  return strerror(error);
}

bool RandomBits(uint64_t& bits) { return getentropy(&bits, sizeof bits) == 0; }

// The output's folder, held open for the whole write. Its path is looked at again
// before the rename, since the folder may be moved meanwhile.
bool OpenOutputFolder(const std::string& path, TemporaryFile& temporary, std::string& problem) {
  std::string folder = FolderPrefix(path);
  temporary.folder = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (temporary.folder >= 0) return true;
  problem = "cannot open the folder of " + EscapeForTerminal(path) + ": " + LastError();
  return false;
}

void CloseOutputFolder(const TemporaryFile& temporary) { close(temporary.folder); }

OutputHandle CreateNewFile(const TemporaryFile& temporary, bool& exists) {
  int file = openat(temporary.folder, temporary.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  exists = file < 0 && errno == EEXIST;
  return file;
}

bool WriteAndFlush(OutputHandle file, const std::vector<unsigned char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(file, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return fsync(file) == 0;
}

bool ReadBack(OutputHandle file, std::vector<unsigned char>& into) {
  size_t done = 0;
  while (done < into.size()) {
    ssize_t got = pread(file, into.data() + done, into.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  into.resize(done);
  return true;
}

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// True when the temporary file's name, in the folder it was made in, still names
// the file written: in a folder others may write to, the name can have been
// given to another file meanwhile.
bool StillNamed(const TemporaryFile& temporary) {
  struct stat written, named;
  return fstat(temporary.file, &written) == 0 &&
         fstatat(temporary.folder, temporary.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(named.st_mode) && SameFile(IdentityOf(written), IdentityOf(named));
}

// True when path's folder is still the folder the file was made in.
bool FolderStayed(const TemporaryFile& temporary, const std::string& path) {
  std::string folder = FolderPrefix(path);
  struct stat opened, named;
  return fstat(temporary.folder, &opened) == 0 && stat(folder.empty() ? "." : folder.c_str(), &named) == 0 &&
         SameFile(IdentityOf(opened), IdentityOf(named));
}

bool RenameOver(const TemporaryFile& temporary, const std::string& path) {
  return renameat(temporary.folder, temporary.name.c_str(), temporary.folder, LastPathComponent(path).c_str()) == 0;
}

// The name goes only while it still names the file written: otherwise it is
// someone else's now, and the file itself has no name left to remove.
void Discard(const TemporaryFile& temporary, bool stillNamed) {
  if (stillNamed) unlinkat(temporary.folder, temporary.name.c_str(), 0);
  close(temporary.file);
}

bool CloseFile(OutputHandle file) { return close(file) == 0; }

// The rename is durable only once the folder's entry is on disk.
bool FlushFolder(const TemporaryFile& temporary) { return fsync(temporary.folder) == 0; }

// What the signal handler removes: a descriptor, a fixed buffer and a flag, as
// nothing else may be touched from a handler.
int g_temporaryFolder = -1;
char g_temporaryName[256];
volatile sig_atomic_t g_temporaryExists = 0;
const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
sigset_t g_heldSignals;

void RemoveNotedTemporaryFile() {
  if (g_temporaryExists) unlinkat(g_temporaryFolder, g_temporaryName, 0);
}

extern "C" void RemoveTemporaryAndEnd(int signal) {
  RemoveNotedTemporaryFile();
  // SA_RESETHAND has put the default action back; the signal stays blocked until
  // the handler returns, and then ends the process with the usual status.
  raise(signal);
}

// Installed once, and not over a signal the tool was started with ignored (nohup).
void InstallCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  sigemptyset(&g_heldSignals);
  for (int signal : CLEANUP_SIGNALS) sigaddset(&g_heldSignals, signal);
  for (int signal : CLEANUP_SIGNALS) {
    struct sigaction previous;
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = RemoveTemporaryAndEnd;
    action.sa_mask = g_heldSignals;
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  }
}

// Between creating the file and noting its name, and between renaming it and
// forgetting the name, a signal would leave a file behind or remove someone
// else's: those steps run with the signals held.
void HoldSignals() {
  InstallCleanupHandlers();
  sigprocmask(SIG_BLOCK, &g_heldSignals, nullptr);
}

void ReleaseSignals() { sigprocmask(SIG_UNBLOCK, &g_heldSignals, nullptr); }

// The name is short and fixed in length (TEMPORARY_PREFIX and 12 digits).
void NoteTemporaryFile(const TemporaryFile& temporary) {
  memcpy(g_temporaryName, temporary.name.c_str(), temporary.name.size() + 1);
  g_temporaryFolder = temporary.folder;
  g_temporaryExists = 1;
}

void ForgetTemporaryFile() { g_temporaryExists = 0; }
#endif

// Opens a new temporary file of an unpredictable name in the output's folder.
// The name is short whatever the output's own is, so that any output that can be
// created can have its temporary file.
bool CreateTemporaryFile(const std::string& path, TemporaryFile& temporary, std::string& problem) {
  static const char HEX[] = "0123456789abcdef";
  for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
    uint64_t bits;
    if (!RandomBits(bits)) {
      problem = "cannot draw a name for a temporary file: " + LastError();
      return false;
    }
    std::string suffix;
    for (int i = 0; i < 12; ++i, bits >>= 4) suffix += HEX[bits & 0xF];
    temporary.name = TEMPORARY_PREFIX + suffix;
    temporary.path = FolderPrefix(path) + temporary.name;
    bool exists = false;
    HoldSignals();
    temporary.file = CreateNewFile(temporary, exists);
    if (temporary.file != NO_OUTPUT) NoteTemporaryFile(temporary);
    ReleaseSignals();
    if (temporary.file != NO_OUTPUT) return true;
    if (!exists) break;
  }
  problem = "cannot create a temporary file beside " + EscapeForTerminal(path) + ": " + LastError();
  return false;
}

// Refuses an output that is not a regular file or nothing, or that is one of the
// inputs under another name.
bool AcceptOutputPath(const std::string& path, const std::vector<const InputFile*>& inputs, std::string& problem) {
  std::string shown = EscapeForTerminal(path);
#ifdef _WIN32
  // Windows would open the device, in any folder.
  if (IsWindowsDeviceName(LastPathComponent(path))) {
    problem = "the output " + shown + " is a device name on Windows, not a file";
    return false;
  }
#endif
  FileIdentity identity;
  FileKind kind = InspectPath(path, identity);
  if (kind == KIND_SYMLINK) {
    // Writing through it would change a file elsewhere that the user did not
    // name; replacing it would silently turn a shared file back into a copy.
    problem = "the output " + shown + " is a symbolic link; give the path of the file it points to, or remove the link";
    return false;
  }
  if (kind != KIND_MISSING && kind != KIND_REGULAR) {
    problem = "the output " + shown + " is " + DescribeFileKind(kind) + ", not a regular file";
    return false;
  }
  if (kind == KIND_REGULAR) {
    for (const InputFile* input : inputs) {
      if (SameFile(identity, input->identity)) {
        problem = "the output " + shown + " is the same file as the input " + EscapeForTerminal(input->path) +
                  ", which writing it would destroy";
        return false;
      }
    }
  }
  return true;
}

// Writes the temporary file and judges what is on disk, through the same handle.
bool WriteAndCheck(const TemporaryFile& temporary, const std::vector<unsigned char>& bytes, const OutputCheck& check,
                   std::string& problem) {
  std::string shown = EscapeForTerminal(temporary.path);
  if (!WriteAndFlush(temporary.file, bytes)) {
    problem = "cannot write " + shown + ": " + WriteError();
    return false;
  }
  // A file that is not what was written, longer or shorter, fails the comparison.
  std::vector<unsigned char> readBack;
  if (!TryResize(readBack, bytes.size() + 1)) {
    problem = OutOfMemory("reading back the written file " + shown, bytes.size() + 1);
    return false;
  }
  if (!ReadBack(temporary.file, readBack)) {
    problem = "cannot read back " + shown + ": " + LastError();
    return false;
  }
  if (readBack != bytes) {
    problem = "the written file " + shown + " does not read back as written";
    return false;
  }
  return check(readBack, problem);
}

}  // namespace

bool WriteOutputFile(const std::string& path, const std::vector<unsigned char>& bytes,
                     const std::vector<const InputFile*>& inputs, const OutputCheck& check,
                     std::string& problem) {
  if (!AcceptOutputPath(path, inputs, problem)) return false;
  TemporaryFile temporary;
  if (!OpenOutputFolder(path, temporary, problem)) return false;
  if (!CreateTemporaryFile(path, temporary, problem)) {
    CloseOutputFolder(temporary);
    return false;
  }

  bool written = WriteAndCheck(temporary, bytes, check, problem);
  HoldSignals();
  bool stayed = FolderStayed(temporary, path);
  bool ours = StillNamed(temporary);
  if (written && !stayed) {
    problem = "the folder of " + EscapeForTerminal(path) +
              " was moved or removed while the output was written; nothing was put in place";
  } else if (written && !ours) {
    problem = "the temporary file " + EscapeForTerminal(temporary.path) +
              " was replaced by another file while it was written; nothing was put in place";
  }
  bool placed = written && stayed && ours && RenameOver(temporary, path);
  if (written && stayed && ours && !placed) {
    problem = "cannot put the output in place as " + EscapeForTerminal(path) + ": " + LastError();
  }
  ForgetTemporaryFile();
  ReleaseSignals();

  if (!placed) {
    Discard(temporary, ours);
    CloseOutputFolder(temporary);
    return false;
  }
  bool flushed = CloseFile(temporary.file) && FlushFolder(temporary);
  if (!flushed) {
    problem = "the output " + EscapeForTerminal(path) + " is in place but could not be flushed to disk: " + LastError();
  }
  CloseOutputFolder(temporary);
  return flushed;
}

void RemoveTemporaryFile() { RemoveNotedTemporaryFile(); }

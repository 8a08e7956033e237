#include "output_file.h"

#include <errno.h>
#include <algorithm>
#include <string.h>

#include "file_io.h"
#include "package/whole_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Enough tries to step past temporary files left by runs that were killed.
const int TEMPORARY_NAME_TRIES = 100;

#ifdef _WIN32
typedef HANDLE OutputHandle;
const OutputHandle NO_OUTPUT = INVALID_HANDLE_VALUE;

std::wstring Widen(const std::string& path) {
  int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(units, L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, &wide[0], units);
  wide.resize(units - 1);
  return wide;
}

std::string LastError() { return "Windows error " + std::to_string(GetLastError()); }

// A new file only: an existing one (another run's temporary file) is left alone.
OutputHandle CreateNewFile(const std::string& path, bool& exists) {
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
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

bool CloseFile(OutputHandle file) { return CloseHandle(file) != 0; }

void RemoveFile(const std::string& path) { DeleteFileW(Widen(path).c_str()); }

bool ReplaceFile(const std::string& from, const std::string& to) {
  return MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

unsigned long ProcessId() { return GetCurrentProcessId(); }
#else
typedef int OutputHandle;
const OutputHandle NO_OUTPUT = -1;

std::string LastError() { return strerror(errno); }

OutputHandle CreateNewFile(const std::string& path, bool& exists) {
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

bool CloseFile(OutputHandle file) { return close(file) == 0; }

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

bool ReplaceFile(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }
#endif

// Opens a temporary file of a name of its own beside path.
OutputHandle CreateTemporaryFile(const std::string& path, std::string& temporaryPath) {
  for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
    temporaryPath = path + ".tmp-" + std::to_string(ProcessId()) + "-" + std::to_string(attempt);
    bool exists = false;
    OutputHandle file = CreateNewFile(temporaryPath, exists);
    if (file != NO_OUTPUT || !exists) return file;
  }
  return NO_OUTPUT;
}

// Writes the temporary file and judges what is on disk; the caller removes it.
bool WriteAndCheck(OutputHandle file, const std::string& temporaryPath, const std::vector<unsigned char>& bytes,
                   const OutputCheck& check, std::string& problem) {
  bool written = WriteAndFlush(file, bytes);
  if (!written) problem = "cannot write " + temporaryPath + ": " + LastError();
  // Some file systems report a failed write only when the file is closed.
  if (!CloseFile(file) && written) {
    problem = "cannot write " + temporaryPath + ": " + LastError();
    written = false;
  }
  if (!written) return false;

  // Read under the launcher's limit, which every output keeps: a file that is not
  // what was written, longer or shorter, fails the comparison below.
  std::vector<unsigned char> readBack;
  InputRead read = ReadInputFile(temporaryPath.c_str(), WHOLE_FILE_MAX_BYTES, readBack);
  if (read != INPUT_OK) {
    problem = "the written file " + temporaryPath + " " + DescribeInputRead(read);
    return false;
  }
  if (readBack != bytes) {
    problem = "the written file " + temporaryPath + " does not read back as written";
    return false;
  }
  return check(readBack, problem);
}

}  // namespace

bool WriteOutputFile(const std::string& path, const std::vector<unsigned char>& bytes,
                     const OutputCheck& check, std::string& problem) {
  std::string temporaryPath;
  OutputHandle file = CreateTemporaryFile(path, temporaryPath);
  if (file == NO_OUTPUT) {
    problem = "cannot create a temporary file beside " + path + ": " + LastError();
    return false;
  }
  if (!WriteAndCheck(file, temporaryPath, bytes, check, problem)) {
    RemoveFile(temporaryPath);
    return false;
  }
  if (!ReplaceFile(temporaryPath, path)) {
    problem = "cannot put the output in place as " + path + ": " + LastError();
    RemoveFile(temporaryPath);
    return false;
  }
  return true;
}

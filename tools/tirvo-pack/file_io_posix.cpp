// Files on POSIX.
#include "file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "allocation.h"

namespace {

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return KIND_REGULAR;
  if (S_ISDIR(mode)) return KIND_FOLDER;
  if (S_ISLNK(mode)) return KIND_SYMLINK;
  if (S_ISFIFO(mode)) return KIND_FIFO;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return KIND_DEVICE;
  if (S_ISSOCK(mode)) return KIND_SOCKET;
  return KIND_OTHER;
}

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// Reads count bytes at the file's current position; false on an error or when the
// file ends first.
bool ReadFully(int file, unsigned char* into, size_t count) {
  while (count > 0) {
    ssize_t got = read(file, into, count);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}
}  // namespace

FileKind InspectPath(const std::string& path, FileIdentity& identity) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return KIND_MISSING;
  identity = IdentityOf(status);
  return KindOfMode(status.st_mode);
}

InputRead ReadInputFile(uint64_t maxBytes, InputFile& input) {
  input.bytes.clear();
  // Refused before it is opened: opening some devices already does something.
  // The descriptor is judged again, since the name may have changed meanwhile,
  // and O_NONBLOCK keeps a FIFO swapped in from blocking the open.
  struct stat status;
  if (stat(input.path.c_str(), &status) != 0) return INPUT_CANNOT_OPEN;
  input.kind = KindOfMode(status.st_mode);
  if (input.kind != KIND_REGULAR) return INPUT_NOT_REGULAR;
  int file = open(input.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return INPUT_CANNOT_OPEN;
  InputRead result = INPUT_OK;
  if (fstat(file, &status) != 0) {
    result = INPUT_READ_ERROR;
  } else if ((input.kind = KindOfMode(status.st_mode)) != KIND_REGULAR) {
    result = INPUT_NOT_REGULAR;
  } else if ((input.size = static_cast<uint64_t>(status.st_size)) == 0) {
    result = INPUT_EMPTY;
  } else if (input.size > maxBytes) {
    result = INPUT_TOO_LARGE;
  } else if (!TryResize(input.bytes, static_cast<size_t>(input.size))) {
    result = INPUT_NO_MEMORY;
  } else {
    input.identity = IdentityOf(status);
    input.modified = status.st_mtime;
    // One byte more than the size is asked for: a file that grew since its size
    // was taken is caught as well as one that shrank.
    unsigned char extra;
    if (!ReadFully(file, input.bytes.data(), input.bytes.size()) || read(file, &extra, 1) != 0) {
      result = INPUT_READ_ERROR;
    }
  }
  close(file);
  if (result != INPUT_OK) input.bytes.clear();
  return result;
}

#pragma once
#include <stdint.h>
#include <time.h>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
// The UTF-16 form of a UTF-8 path; empty when it is not valid UTF-8, which no
// file can then be found under.
std::wstring WidePath(const std::string& path);
#endif

// What a path names. Only regular files are read or replaced: anything else
// (a FIFO would block, a device would be read or overwritten) is refused.
enum FileKind {
  KIND_MISSING,
  KIND_REGULAR,
  KIND_FOLDER,
  KIND_SYMLINK,  // only seen where links are not followed
  KIND_FIFO,
  KIND_DEVICE,
  KIND_SOCKET,
  KIND_OTHER,
};

// "a folder", "a FIFO", ... to follow "is" in a sentence.
const char* DescribeFileKind(FileKind kind);

// Names one file on its volume: device and inode on POSIX, volume serial number
// and file index on Windows. Hard links and the targets of symbolic links share it.
struct FileIdentity {
  uint64_t volume;
  uint64_t file;
};

inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.file == b.file;
}

// Looks at path itself: a symbolic link (or, on Windows, any reparse point) at its
// last component is reported as KIND_SYMLINK, not followed. identity is set for an
// existing file. KIND_MISSING also when the path cannot be looked at; whoever then
// creates something there gets the system's own error.
FileKind InspectPath(const std::string& path, FileIdentity& identity);

enum InputRead {
  INPUT_OK,
  INPUT_CANNOT_OPEN,  // missing, or not readable
  INPUT_NOT_REGULAR,  // a folder, FIFO, device...: kind says which
  INPUT_EMPTY,
  INPUT_TOO_LARGE,    // above maxBytes
  INPUT_READ_ERROR,   // short read, or the size changed while reading
  INPUT_NO_MEMORY,    // no room for its bytes
};

// Leaves the elements a vector grows by uninitialised: a file's bytes are read
// straight over them, and filling a large package with zeros first would cost
// verify a tenth of its time.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
  template <typename U>
  void construct(U* element) {
    ::new (static_cast<void*>(element)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U* element, Arguments&&... arguments) {
    ::new (static_cast<void*>(element)) U(std::forward<Arguments>(arguments)...);
  }
};

// The bytes of a file read whole.
using FileBytes = std::vector<unsigned char, UninitialisedAllocator<unsigned char>>;

// One file read whole, and what it is.
struct InputFile {
  std::string path;         // UTF-8, as given
  FileBytes bytes;
  FileKind kind;            // on INPUT_NOT_REGULAR
  FileIdentity identity;    // on INPUT_OK
  time_t modified;          // on INPUT_OK
  uint64_t size;            // on INPUT_OK, INPUT_TOO_LARGE and INPUT_NO_MEMORY
};

// Reads the whole file at input.path, refusing it when empty or above maxBytes,
// the way the launcher's whole-file read does. Never blocks on what is not a
// regular file: that is refused before anything is read from it. On any result
// but INPUT_OK, bytes is empty.
InputRead ReadInputFile(uint64_t maxBytes, InputFile& input);

// What happened to the file, to follow its name in a sentence: "is empty".
std::string DescribeInputRead(InputRead result, const InputFile& input);

/*
 * Words what a path turned out to be and how reading it ended, as phrases to follow a file's name
 * or "is". DescribeInputRead calls DescribeFileKind for an input that is no regular file.
 */
#include "file_io.h"

#include "allocation.h"
#include "package/whole_file.h"
#include "sizes.h"

const char* DescribeFileKind(FileKind kind) {
  switch (kind) {
    case KIND_MISSING: return "missing";
    case KIND_REGULAR: return "a regular file";
    case KIND_FOLDER: return "a folder";
    case KIND_SYMLINK: return "a symbolic link";
    case KIND_FIFO: return "a FIFO (named pipe)";
    case KIND_DEVICE: return "a device";
    case KIND_SOCKET: return "a socket";
    case KIND_OTHER: return "of another kind";
  }
  return "not a regular file";
}

// Pass the same InputFile that the read filled: kind is used only for INPUT_NOT_REGULAR, and size
// only for INPUT_TOO_LARGE and INPUT_NO_MEMORY.
std::string DescribeInputRead(InputRead result, const InputFile& input) {
  switch (result) {
    case INPUT_OK: return "read";
    case INPUT_CANNOT_OPEN: return "cannot be opened (missing or not readable)";
    case INPUT_NOT_REGULAR: return std::string("is ") + DescribeFileKind(input.kind) + ", not a regular file";
    case INPUT_EMPTY: return "is empty";
    case INPUT_TOO_LARGE:
      return "is " + DescribeSize(input.size) + ", larger than the " + DescribeSize(WHOLE_FILE_MAX_BYTES) +
             " the launcher reads";
    case INPUT_READ_ERROR: return "could not be read whole";
    case INPUT_NO_MEMORY: return "could not be read: " + OutOfMemory("for its bytes", input.size);
  }
  return "could not be read";
}

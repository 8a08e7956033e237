#pragma once
#include <stdint.h>
#include <stdio.h>
#include <vector>

#include "package/byte_buffer.h"

// Opens a file by its UTF-8 path (converted to UTF-16 on Windows), like fopen.
// Null when it cannot be opened; on Windows also when the path is not valid UTF-8
// or longer than 4095 UTF-16 units.
FILE* OpenFileUtf8(const char* path, const char* mode);

enum InputRead {
  INPUT_OK,
  INPUT_CANNOT_OPEN,  // missing, or not readable
  INPUT_EMPTY,
  INPUT_TOO_LARGE,    // above maxBytes
  INPUT_READ_ERROR,   // short read, or the size changed while reading
  INPUT_NO_MEMORY,    // ReadInputBuffer only: no block of the file's size
};

// Reads the whole file at path, refusing it when empty or above maxBytes, the way
// the launcher's whole-file read does.
InputRead ReadInputFile(const char* path, uint64_t maxBytes, std::vector<unsigned char>& bytes);

// ReadInputFile into a fresh block that is not filled first, for the commands
// that only look at one large file: a vector would write all of it with zeros
// before the read, which costs verify a tenth of its time on a large package.
// The buffer is released first; on INPUT_OK it holds the file, otherwise it is
// empty.
InputRead ReadInputBuffer(const char* path, uint64_t maxBytes, ByteBuffer& bytes);

// What happened to the file, to follow its name in a sentence: "is empty".
const char* DescribeInputRead(InputRead result);

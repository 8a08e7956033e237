#pragma once
#include <stdint.h>
#include <stdio.h>
#include <vector>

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
};

// Reads the whole file at path, refusing it when empty or above maxBytes, the way
// the launcher's whole-file read does.
InputRead ReadInputFile(const char* path, uint64_t maxBytes, std::vector<unsigned char>& bytes);

// What happened to the file, to follow its name in a sentence: "is empty".
const char* DescribeInputRead(InputRead result);

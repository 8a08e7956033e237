#pragma once
#include <stddef.h>
#include <stdint.h>
#include <new>
#include <string>

#include "sizes.h"

// The tool's large blocks (a file read whole, the package or zip built from it,
// the copy read back from disk) can outgrow the memory the tool may use (ulimit
// -v, a small machine). These size a vector without letting std::bad_alloc end
// the process, so that the caller can remove what it has begun and say why.

// As bytes.resize(count); false, bytes as it was, when memory runs out.
template <typename Vector>
bool TryResize(Vector& bytes, size_t count) {
  try {
    bytes.resize(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// As bytes.reserve(count); false, bytes as it was, when memory runs out.
template <typename Vector>
bool TryReserve(Vector& bytes, size_t count) {
  try {
    bytes.reserve(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// "memory ran out <doing>: <size>", the one wording for every such failure.
inline std::string OutOfMemory(const std::string& doing, uint64_t bytes) {
  return "memory ran out " + doing + ": " + DescribeSize(bytes);
}

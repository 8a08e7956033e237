#pragma once
#include <stdint.h>
#include "package/byte_buffer.h"

// The largest file ReadWholeFile accepts: one byte short of 512 MiB.
const uint64_t WHOLE_FILE_MAX_BYTES = 0x1FFFFFFF;

// Reads the whole file at path into buffer, which must be empty, with one
// allocation of exactly its size and one read. Files of 0 bytes, of more than
// WHOLE_FILE_MAX_BYTES, missing, or held open for writing by someone else are
// refused. True: buffer holds every byte. False: buffer is empty.
bool ReadWholeFile(const wchar_t* path, ByteBuffer& buffer);

// Creates path, or replaces and empties an existing file, and writes count bytes
// in one write. True only when every byte was written. A failed write leaves
// whatever was created on disk; the caller removes it.
bool WriteWholeFile(const wchar_t* path, const unsigned char* bytes, uint64_t count);

// Creates path, which must not exist, and writes count bytes in one write. A name
// that is taken, by a file, a hard link or a folder, is refused and left as it was:
// nothing is written through it. True only when every byte was written; after a
// failed write the file it created is deleted again, so nothing is left.
bool WriteNewWholeFile(const wchar_t* path, const unsigned char* bytes, uint64_t count);

#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "package/byte_buffer.h"

using Bytes = std::vector<unsigned char>;

Bytes BytesOf(const std::string& text);

// A package whose fields agree: magic, name, payload length and hash, payload.
Bytes MakePackage(const Bytes& name, const Bytes& payload);

// One entry of a hand-built archive. The local header and the central header
// agree unless a test changes the bytes afterwards.
struct ZipEntrySpec {
  std::string name;
  Bytes data;
  uint16_t method;  // 0 stored; anything else is only recorded, never applied
};

// Local headers and data, then the central directory, then the end record with
// the given comment. Offsets of each local header go to localOffsets when given.
Bytes MakeZip(const std::vector<ZipEntrySpec>& entries, const Bytes& comment = Bytes(),
              std::vector<uint64_t>* localOffsets = nullptr);

void PutUint16(Bytes& bytes, uint64_t offset, uint32_t value);
void PutUint32(Bytes& bytes, uint64_t offset, uint32_t value);

// A read-only view of bytes, as the launcher hands the archive to the reader.
inline ByteBuffer ViewOf(Bytes& bytes) { return ByteBuffer{bytes.data(), bytes.size()}; }

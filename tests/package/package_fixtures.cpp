/*
 * Builds packages and ZIP archives byte by byte for the tests, with every number low byte first.
 * Append16 and Append32 grow the result at its end, while PutUint16 and PutUint32 overwrite bytes
 * that are already there, so a test can take a consistent result and then spoil one field.
 * Lengths, offsets and the payload's hash are worked out from the content given.
 */
#include "package_fixtures.h"

#include "package/package_format.h"

namespace {

// Keeps the low 16 bits and drops the rest, so 0x12345 is stored as 45 23.
void Append16(Bytes& bytes, uint32_t value) {
  bytes.push_back(static_cast<unsigned char>(value));
  bytes.push_back(static_cast<unsigned char>(value >> 8));
}

void Append32(Bytes& bytes, uint32_t value) {
  Append16(bytes, value & 0xFFFF);
  Append16(bytes, value >> 16);
}

}  // namespace

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// offset + 1 must lie inside bytes: nothing is checked and the vector does not grow.
void PutUint16(Bytes& bytes, uint64_t offset, uint32_t value) {
  bytes[offset] = static_cast<unsigned char>(value);
  bytes[offset + 1] = static_cast<unsigned char>(value >> 8);
}

void PutUint32(Bytes& bytes, uint64_t offset, uint32_t value) {
  PutUint16(bytes, offset, value & 0xFFFF);
  PutUint16(bytes, offset + 2, value >> 16);
}

// With 16 bytes of magic, the name starts at 18 and the payload at 26 plus the name's length. A
// name over 65535 bytes would have its length cut to 16 bits.
Bytes MakePackage(const Bytes& name, const Bytes& payload) {
  Bytes package(PACKAGE_MAGIC, PACKAGE_MAGIC + PACKAGE_MAGIC_BYTES);
  Append16(package, static_cast<uint32_t>(name.size()));
  package.insert(package.end(), name.begin(), name.end());
  Append32(package, static_cast<uint32_t>(payload.size()));
  Append32(package, Fnv1a32(payload.data(), payload.size()));
  package.insert(package.end(), payload.begin(), payload.end());
  return package;
}

Bytes MakeZip(const std::vector<ZipEntrySpec>& entries, const Bytes& comment, std::vector<uint64_t>* localOffsets) {
  Bytes zip;
  std::vector<uint64_t> offsets;
  for (const ZipEntrySpec& entry : entries) {
    // Taken before the header is written, for the central entry to point at. An entry with a
    // 5-byte name and 3 bytes of data puts the next one 30 + 5 + 3 = 38 bytes on.
    offsets.push_back(zip.size());
    Append32(zip, 0x04034B50);
    Append16(zip, 20);            // version needed
    Append16(zip, 0);             // flags
    Append16(zip, entry.method);
    Append32(zip, 0);             // time and date
    Append32(zip, 0);             // CRC-32, never checked
    Append32(zip, static_cast<uint32_t>(entry.data.size()));
    // Both sizes are the data's own, whatever the method says, as nothing is compressed here.
    Append32(zip, static_cast<uint32_t>(entry.data.size()));
    Append16(zip, static_cast<uint32_t>(entry.name.size()));
    Append16(zip, 0);             // extra length
    zip.insert(zip.end(), entry.name.begin(), entry.name.end());
    zip.insert(zip.end(), entry.data.begin(), entry.data.end());
  }
  uint64_t directory = zip.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZipEntrySpec& entry = entries[i];
    Append32(zip, 0x02014B50);
    Append16(zip, 20);            // version made by
    Append16(zip, 20);            // version needed
    Append16(zip, 0);             // flags
    Append16(zip, entry.method);
    Append32(zip, 0);             // time and date
    Append32(zip, 0);             // CRC-32
    Append32(zip, static_cast<uint32_t>(entry.data.size()));
    Append32(zip, static_cast<uint32_t>(entry.data.size()));
    Append16(zip, static_cast<uint32_t>(entry.name.size()));
    Append16(zip, 0);             // extra length
    Append16(zip, 0);             // comment length
    Append16(zip, 0);             // disk number
    Append16(zip, 0);             // internal attributes
    Append32(zip, 0);             // external attributes
    Append32(zip, static_cast<uint32_t>(offsets[i]));
    zip.insert(zip.end(), entry.name.begin(), entry.name.end());
  }
  // Measured before the end record is appended, which must not count as part of the directory.
  uint64_t directorySize = zip.size() - directory;
  Append32(zip, 0x06054B50);
  Append16(zip, 0);
  Append16(zip, 0);
  Append16(zip, static_cast<uint32_t>(entries.size()));
  Append16(zip, static_cast<uint32_t>(entries.size()));
  Append32(zip, static_cast<uint32_t>(directorySize));
  Append32(zip, static_cast<uint32_t>(directory));
  Append16(zip, static_cast<uint32_t>(comment.size()));
  zip.insert(zip.end(), comment.begin(), comment.end());
  if (localOffsets != nullptr) *localOffsets = offsets;
  return zip;
}

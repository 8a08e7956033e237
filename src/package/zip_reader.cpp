/*
 * Finds a stored package entry inside a zip archive held in memory and copies its data out.
 * WalkZipDirectory locates the end record by scanning backward, then follows the central directory
 * and hands each entry to a visitor. SearchZipForPackage supplies TakePackageEntry as that visitor
 * and a PackageSearch that carries the buffers and the best failure reason from call to call.
 * Offsets from the archive are added in 64 bits and compared with its length before anything is
 * read through them.
 */
#include "package/zip_reader.h"

#include <string.h>

#include "package/little_endian.h"
#include "package/package_format.h"

namespace {

const uint32_t END_RECORD_SIGNATURE = 0x06054B50;
const uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014B50;
const uint32_t LOCAL_HEADER_SIGNATURE = 0x04034B50;
const uint64_t END_RECORD_BYTES = 22;
const uint64_t CENTRAL_HEADER_BYTES = 46;
const uint64_t LOCAL_HEADER_BYTES = 30;
// A little more than the 22 bytes of the record and its longest comment (65,535).
const uint64_t END_RECORD_WINDOW = 66000;
const uint32_t METHOD_STORED = 0;
const uint64_t PACKAGE_NAME_BYTES = 9;

// Offsets inside the three records.
const uint64_t END_ENTRY_COUNT = 10;
const uint64_t END_DIRECTORY_OFFSET = 16;
const uint64_t CENTRAL_METHOD = 10;
const uint64_t CENTRAL_COMPRESSED_SIZE = 20;
const uint64_t CENTRAL_NAME_LENGTH = 28;
const uint64_t CENTRAL_EXTRA_LENGTH = 30;
const uint64_t CENTRAL_COMMENT_LENGTH = 32;
const uint64_t CENTRAL_LOCAL_OFFSET = 42;
const uint64_t LOCAL_NAME_LENGTH = 26;
const uint64_t LOCAL_EXTRA_LENGTH = 28;

char FoldAscii(unsigned char byte) {
  return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
}

// The position of the end record nearest the end of the archive, searched in its
// last END_RECORD_WINDOW bytes; false when there is none. length is at least 22.
bool FindEndRecord(const unsigned char* bytes, uint64_t length, uint64_t* position) {
  // The highest start that leaves room for a whole record, so the caller can read the record's
  // fields without another check. For 100,000 bytes the scan runs from 99,978 down to 34,000.
  uint64_t highest = length - END_RECORD_BYTES;
  uint64_t lowest = length < END_RECORD_WINDOW ? 0 : length - END_RECORD_WINDOW;
  // The test compares before it decrements, so the body still sees lowest itself, and a lowest of
  // 0 ends the unsigned count correctly.
  for (uint64_t candidate = highest + 1; candidate-- > lowest;) {
    if (ReadUint32(bytes + candidate) == END_RECORD_SIGNATURE) {
      *position = candidate;
      return true;
    }
  }
  return false;
}

// Where a qualifying entry's data lie, when its local header and data fit inside.
bool LocateEntryData(const unsigned char* bytes, uint64_t length, const unsigned char* header,
                     uint64_t* start, uint64_t* size) {
  // The size comes from the central directory, but the name and extra lengths must come from the
  // local header, whose extra field can differ in length from the central one.
  uint64_t localOffset = ReadUint32(header + CENTRAL_LOCAL_OFFSET);
  *size = ReadUint32(header + CENTRAL_COMPRESSED_SIZE);
  if (localOffset + LOCAL_HEADER_BYTES > length) return false;
  const unsigned char* local = bytes + localOffset;
  if (ReadUint32(local) != LOCAL_HEADER_SIGNATURE) return false;
  *start = localOffset + LOCAL_HEADER_BYTES + ReadUint16(local + LOCAL_NAME_LENGTH) +
           ReadUint16(local + LOCAL_EXTRA_LENGTH);
  return *start + *size <= length;
}

}  // namespace

bool NamesPackage(const unsigned char* name, uint64_t nameLength) {
  // Steps back to just after the last separator: for "bin/Tirvo.pak", 13 bytes long, start stops
  // at 4 and leaves the 9 bytes to compare. "MyTirvo.pak" has no separator, leaves 11 and is
  // refused.
  uint64_t start = nameLength;
  while (start > 0 && name[start - 1] != '/' && name[start - 1] != '\\') --start;
  if (nameLength - start != PACKAGE_NAME_BYTES) return false;
  for (uint64_t i = 0; i < PACKAGE_NAME_BYTES; ++i) {
    if (FoldAscii(name[start + i]) != FoldAscii(static_cast<unsigned char>(PACKAGE_FILE_NAME_ASCII[i]))) {
      return false;
    }
  }
  return true;
}

ZipSearchOutcome WalkZipDirectory(const ByteBuffer& archive, ZipEntryVisitor visit, void* context) {
  const unsigned char* bytes = archive.data;
  uint64_t length = archive.length;
  if (length < END_RECORD_BYTES) return ZIP_TOO_SHORT;
  uint64_t endRecord;
  if (!FindEndRecord(bytes, length, &endRecord)) return ZIP_NO_END_RECORD;
  uint32_t count = ReadUint16(bytes + endRecord + END_ENTRY_COUNT);
  if (count == 0) return ZIP_NO_ENTRIES;
  uint64_t position = ReadUint32(bytes + endRecord + END_DIRECTORY_OFFSET);
  for (uint32_t walked = 0; walked < count; ++walked) {
    if (position + CENTRAL_HEADER_BYTES > length) return ZIP_BAD_DIRECTORY;
    const unsigned char* header = bytes + position;
    if (ReadUint32(header) != CENTRAL_HEADER_SIGNATURE) return ZIP_BAD_DIRECTORY;
    uint64_t nameLength = ReadUint16(header + CENTRAL_NAME_LENGTH);
    // The fixed header fits by now, but the name has its own length, and visitors read it straight
    // from the archive.
    if (position + CENTRAL_HEADER_BYTES + nameLength > length) return ZIP_BAD_DIRECTORY;
    ZipDirectoryEntry entry = {header + CENTRAL_HEADER_BYTES, static_cast<uint32_t>(nameLength),
                               ReadUint16(header + CENTRAL_METHOD), false, 0, 0};
    entry.dataInside = LocateEntryData(bytes, length, header, &entry.dataOffset, &entry.dataLength);
    if (!visit(entry, context)) return ZIP_FOUND;
    // The extra field and comment are skipped unchecked: if they run past the end, the next turn's
    // first check catches it, and after the last entry nothing is read there.
    position += CENTRAL_HEADER_BYTES + nameLength + ReadUint16(header + CENTRAL_EXTRA_LENGTH) +
                ReadUint16(header + CENTRAL_COMMENT_LENGTH);
  }
  return ZIP_NO_PACKAGE_ENTRY;
}

namespace {

// The search's state between the walk's calls.
struct PackageSearch {
  const ByteBuffer* archive;
  ByteBuffer* package;
  ZipPackageEntry* entry;
  // When nothing is taken, the furthest any entry named Tirvo.pak got says why
  // (the outcomes are declared in the order an entry meets them).
  ZipSearchOutcome failure;
};

// Returning true keeps the walk going, so an unusable entry doesn't hide a usable one further on.
// The comparisons only ever raise failure: a compressed entry met after one with its data outside
// leaves ZIP_ENTRY_DATA_OUTSIDE in place.
bool TakePackageEntry(const ZipDirectoryEntry& entry, void* context) {
  PackageSearch& search = *static_cast<PackageSearch*>(context);
  if (!NamesPackage(entry.name, entry.nameLength)) return true;
  if (entry.method != METHOD_STORED) {
    if (search.failure < ZIP_ONLY_COMPRESSED) search.failure = ZIP_ONLY_COMPRESSED;
    return true;
  }
  if (!entry.dataInside) {
    if (search.failure < ZIP_ENTRY_DATA_OUTSIDE) search.failure = ZIP_ENTRY_DATA_OUTSIDE;
    return true;
  }
  if (!AllocateBuffer(*search.package, entry.dataLength)) {
    // Out of memory for this entry: a later, smaller one may still fit.
    search.failure = ZIP_NO_MEMORY;
    return true;
  }
  if (entry.dataLength > 0) memcpy(search.package->data, search.archive->data + entry.dataOffset, entry.dataLength);
  // The name still points into the archive, so the description is valid only as long as the
  // archive's bytes are.
  if (search.entry != nullptr) *search.entry = {entry.name, entry.nameLength, entry.dataOffset, entry.dataLength};
  return false;
}

}  // namespace

ZipSearchOutcome SearchZipForPackage(const ByteBuffer& archive, ByteBuffer& package,
                                     ZipPackageEntry* entry) {
  PackageSearch search = {&archive, &package, entry, ZIP_NO_PACKAGE_ENTRY};
  ZipSearchOutcome walk = WalkZipDirectory(archive, TakePackageEntry, &search);
  // Only a complete walk yields the recorded reason. A damaged directory reports ZIP_BAD_DIRECTORY
  // even if a matching entry was passed over before the damage.
  return walk == ZIP_NO_PACKAGE_ENTRY ? search.failure : walk;
}

bool FindPackageInZip(const ByteBuffer& archive, ByteBuffer& package) {
  return SearchZipForPackage(archive, package, nullptr) == ZIP_FOUND;
}

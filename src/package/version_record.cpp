#include "package/version_record.h"

#include "package/little_endian.h"

namespace {

const uint32_t RESOURCE_DIRECTORY_INDEX = 2;  // IMAGE_DIRECTORY_ENTRY_RESOURCE
const uint32_t RT_VERSION_ID = 16;
const uint32_t VERSION_RECORD_ID = 1;  // VS_VERSION_INFO
const uint32_t ANY_ID = 0xFFFFFFFF;
const uint32_t RESOURCE_DIRECTORY_BYTES = 16;
const uint32_t RESOURCE_ENTRY_BYTES = 8;
const uint32_t SUBDIRECTORY_FLAG = 0x80000000;
const uint32_t NAMED_ENTRY_FLAG = 0x80000000;

// The resource section as the data directory places it in the file.
struct ResourceSection {
  const unsigned char* bytes;
  uint32_t size;
};

// Follows the entry of directory (an offset into the section) with this numeric
// ID, or its first numbered entry for ANY_ID: target is the subdirectory's or the
// data entry's offset, and isDirectory says which.
bool FindResourceEntry(const ResourceSection& section, uint32_t directory, uint32_t id, uint32_t& target,
                       bool& isDirectory) {
  if (uint64_t(directory) + RESOURCE_DIRECTORY_BYTES > section.size) return false;
  const unsigned char* header = section.bytes + directory;
  uint64_t entries = uint64_t(ReadUint16(header + 12)) + ReadUint16(header + 14);
  for (uint64_t i = 0; i < entries; ++i) {
    uint64_t at = directory + RESOURCE_DIRECTORY_BYTES + i * RESOURCE_ENTRY_BYTES;
    if (at + RESOURCE_ENTRY_BYTES > section.size) return false;
    uint32_t name = ReadUint32(section.bytes + at);
    uint32_t data = ReadUint32(section.bytes + at + 4);
    if ((name & NAMED_ENTRY_FLAG) != 0 || (id != ANY_ID && name != id)) continue;
    target = data & ~SUBDIRECTORY_FLAG;
    isDirectory = (data & SUBDIRECTORY_FLAG) != 0;
    return true;
  }
  return false;
}

// One block of the version record: wLength, wValueLength, wType, a NUL-terminated
// UTF-16 key, its value and its children, each start aligned to 4 bytes.
struct VersionBlock {
  uint64_t key;        // where the key's units start
  uint64_t keyUnits;   // without the NUL
  uint64_t value;
  uint64_t valueEnd;
  uint64_t children;   // the first child, when below end
  uint64_t end;
};

uint64_t Align4(uint64_t offset) { return (offset + 3) & ~uint64_t(3); }

// Reads the block at at, which must lie inside limit.
bool ReadVersionBlock(const unsigned char* record, uint64_t at, uint64_t limit, VersionBlock& block) {
  if (at + 6 > limit) return false;
  uint64_t blockLength = ReadUint16(record + at);
  uint64_t valueLength = ReadUint16(record + at + 2);
  bool isText = ReadUint16(record + at + 4) == 1;
  block.end = at + blockLength;
  if (blockLength < 6 || block.end > limit) return false;
  block.key = at + 6;
  uint64_t unit = block.key;
  while (unit + 2 <= block.end && ReadUint16(record + unit) != 0) unit += 2;
  if (unit + 2 > block.end) return false;
  block.keyUnits = (unit - block.key) / 2;
  block.value = Align4(unit + 2);
  // A text value's length counts UTF-16 units; some tools count bytes, so it is
  // held to the block rather than trusted.
  block.valueEnd = block.value + (isText ? valueLength * 2 : valueLength);
  if (block.valueEnd > block.end) block.valueEnd = block.end < block.value ? block.value : block.end;
  block.children = Align4(block.valueEnd);
  return true;
}

bool KeyIs(const unsigned char* record, const VersionBlock& block, const char* key) {
  uint64_t i = 0;
  for (; key[i] != '\0'; ++i) {
    if (i == block.keyUnits || ReadUint16(record + block.key + 2 * i) != static_cast<unsigned char>(key[i])) {
      return false;
    }
  }
  return i == block.keyUnits;
}

// The first child of parent with this key.
bool FindChild(const unsigned char* record, const VersionBlock& parent, const char* key, VersionBlock& child) {
  for (uint64_t at = parent.children; at < parent.end; at = Align4(child.end)) {
    if (!ReadVersionBlock(record, at, parent.end, child)) return false;
    if (KeyIs(record, child, key)) return true;
  }
  return false;
}

// Searches every string table of the StringFileInfo block for key.
bool FindStringValue(const unsigned char* record, uint64_t length, const char* key, VersionBlock& found) {
  VersionBlock root, strings, table;
  if (!ReadVersionBlock(record, 0, length, root) || !FindChild(record, root, "StringFileInfo", strings)) return false;
  for (uint64_t at = strings.children; at < strings.end; at = Align4(table.end)) {
    if (!ReadVersionBlock(record, at, strings.end, table)) return false;
    if (FindChild(record, table, key, found)) return true;
  }
  return false;
}

}  // namespace

bool FindVersionString(const unsigned char* bytes, uint64_t length, const PeHeaders& headers, const char* key,
                       wchar_t* value, uint32_t capacity) {
  uint32_t address, size;
  uint64_t offset;
  if (capacity == 0 || !ReadDataDirectory(bytes, headers, RESOURCE_DIRECTORY_INDEX, address, size) ||
      !FileOffsetOfAddress(bytes, length, headers, address, size, offset)) {
    return false;
  }
  ResourceSection section = {bytes + offset, size};
  uint32_t target = 0;
  bool isDirectory = false;
  if (!FindResourceEntry(section, 0, RT_VERSION_ID, target, isDirectory) || !isDirectory ||
      !FindResourceEntry(section, target, VERSION_RECORD_ID, target, isDirectory) || !isDirectory ||
      !FindResourceEntry(section, target, ANY_ID, target, isDirectory) || isDirectory ||
      uint64_t(target) + 8 > section.size) {
    return false;
  }
  uint32_t recordAddress = ReadUint32(section.bytes + target);
  uint32_t recordSize = ReadUint32(section.bytes + target + 4);
  uint64_t recordOffset;
  if (!FileOffsetOfAddress(bytes, length, headers, recordAddress, recordSize, recordOffset)) return false;
  const unsigned char* record = bytes + recordOffset;
  VersionBlock found;
  if (!FindStringValue(record, recordSize, key, found)) return false;
  uint32_t units = 0;
  for (uint64_t at = found.value; at + 2 <= found.valueEnd && units + 1 < capacity; at += 2) {
    uint32_t unit = ReadUint16(record + at);
    if (unit == 0) break;
    value[units++] = static_cast<wchar_t>(unit);
  }
  value[units] = L'\0';
  return true;
}

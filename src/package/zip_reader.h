#pragma once
#include <stdint.h>
#include "package/byte_buffer.h"

// How a search of an archive for the package entry ended.
enum ZipSearchOutcome {
  ZIP_FOUND,               // the first qualifying stored entry was copied
  ZIP_TOO_SHORT,           // fewer than 22 bytes
  ZIP_NO_END_RECORD,       // no end record in the last 66,000 bytes
  ZIP_NO_ENTRIES,          // the end record counts 0 entries
  ZIP_BAD_DIRECTORY,       // a central header or its name is outside, or its signature is wrong
  ZIP_NO_PACKAGE_ENTRY,    // every entry walked, none named Tirvo.pak
  ZIP_ONLY_COMPRESSED,     // entries named Tirvo.pak exist, none stored
  ZIP_ENTRY_DATA_OUTSIDE,  // stored entries named Tirvo.pak exist, none with a sound local header and data
  ZIP_NO_MEMORY,           // qualifying entries exist, none could be allocated
};

// What a search found, for diagnostics: the taken entry's name as it lies in the
// archive (8-bit, not terminated) and its data's place.
struct ZipPackageEntry {
  const unsigned char* name;
  uint32_t nameLength;
  uint64_t dataOffset;
  uint64_t dataLength;
};

// One entry of the central directory, as the walk reads it: its name (8-bit, not
// terminated), its compression method, and where its data lie when its local
// header and data fit inside the archive (dataInside).
struct ZipDirectoryEntry {
  const unsigned char* name;
  uint32_t nameLength;
  uint32_t method;
  bool dataInside;
  uint64_t dataOffset;
  uint64_t dataLength;  // the central directory's compressed size
};

// Called for each entry in directory order; false ends the walk there.
typedef bool (*ZipEntryVisitor)(const ZipDirectoryEntry& entry, void* context);

// Walks the central directory of the whole zip file in archive as the launcher's
// search does, reading nothing outside it. ZIP_FOUND when visit ended the walk,
// ZIP_NO_PACKAGE_ENTRY when every counted entry was visited, else why the
// archive could not be walked (ZIP_TOO_SHORT, ZIP_NO_END_RECORD, ZIP_NO_ENTRIES,
// ZIP_BAD_DIRECTORY, the last after the entries before the damage were visited).
ZipSearchOutcome WalkZipDirectory(const ByteBuffer& archive, ZipEntryVisitor visit, void* context);

// True when an entry name (8-bit, nameLength bytes, not terminated) has "Tirvo.pak"
// as its last component, after the last '/' or '\', ASCII case folded: the name an
// entry must have to be taken.
bool NamesPackage(const unsigned char* name, uint64_t nameLength);

// Searches the whole zip file in archive for the first entry whose last path
// component is "Tirvo.pak" (ASCII case folded) and that is stored, and copies its
// data into package, which must be empty. Reads nothing outside the archive,
// whatever its offsets say. On ZIP_FOUND package holds the copy and entry (when
// given) describes it; otherwise package is empty.
ZipSearchOutcome SearchZipForPackage(const ByteBuffer& archive, ByteBuffer& package,
                                     ZipPackageEntry* entry);

// True when the archive yields the package entry (SearchZipForPackage gives
// ZIP_FOUND): package holds a copy of its data. False: package is empty.
bool FindPackageInZip(const ByteBuffer& archive, ByteBuffer& package);

// libFuzzer target: any bytes as a zip archive. Whatever the offsets say, the
// reader stays inside the archive, and a found package is an exact copy of
// bytes that lie in it, taken from an entry named Tirvo.pak; otherwise the
// package buffer stays empty.
#include <stdlib.h>
#include <string.h>

#include "package/zip_reader.h"

namespace {

// The entry name's last component (after the last slash or backslash) is "Tirvo.pak"
// in any ASCII letter case.
bool EndsInPackageName(const unsigned char* name, uint32_t length) {
  uint32_t start = length;
  while (start > 0 && name[start - 1] != '/' && name[start - 1] != '\\') --start;
  if (length - start != 9) return false;
  for (uint32_t i = 0; i < 9; ++i) {
    unsigned char c = name[start + i];
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if (c != "tirvo.pak"[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteBuffer archive = {nullptr, 0};
  if (!AllocateBuffer(archive, size)) return 0;
  if (size > 0) memcpy(archive.data, data, size);
  ByteBuffer package = {nullptr, 0};
  ZipPackageEntry entry;
  ZipSearchOutcome outcome = SearchZipForPackage(archive, package, &entry);
  if (outcome == ZIP_FOUND) {
    if (package.data == nullptr || package.length != entry.dataLength) abort();
    if (entry.dataOffset + entry.dataLength > size) abort();
    if (entry.name < archive.data || entry.name + entry.nameLength > archive.data + size) abort();
    if (!EndsInPackageName(entry.name, entry.nameLength)) abort();
    if (package.length > 0 && memcmp(package.data, archive.data + entry.dataOffset, package.length) != 0) abort();
  } else if (package.data != nullptr || package.length != 0) {
    abort();
  }
  ReleaseBuffer(package);
  ReleaseBuffer(archive);
  return 0;
}

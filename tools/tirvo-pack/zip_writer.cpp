#include "zip_writer.h"

#include <string.h>
#include <zlib.h>

#include "allocation.h"
#include "little_endian.h"
#include "utf8.h"

namespace {

const uint32_t LOCAL_HEADER_SIGNATURE = 0x04034B50;
const uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014B50;
const uint32_t END_RECORD_SIGNATURE = 0x06054B50;
const uint16_t ZIP_VERSION_20 = 20;           // 2.0: what folders need, and what Explorer writes
// Host "Windows NTFS": the external attributes are DOS attributes, and Info-ZIP's
// unzip reads the names as they are instead of converting them from an OEM code
// page as it does for host "MS-DOS".
const uint16_t MADE_BY_WINDOWS_NTFS = 10 << 8;
const uint16_t FLAG_UTF8_NAME = 0x0800;
const uint16_t METHOD_STORED = 0;
const uint32_t DOS_ATTRIBUTE_DIRECTORY = 0x10;
const uint32_t DOS_ATTRIBUTE_ARCHIVE = 0x20;
const uint64_t ZIP32_LIMIT = 0xFFFFFFFF;      // a field of this value would mean "see Zip64"
const uint64_t LOCAL_HEADER_BYTES = 30;       // each without its name
const uint64_t CENTRAL_HEADER_BYTES = 46;
const uint64_t END_RECORD_BYTES = 22;

void PutBytes(std::vector<unsigned char>& out, const void* bytes, size_t count) {
  const unsigned char* begin = static_cast<const unsigned char*>(bytes);
  out.insert(out.end(), begin, begin + count);
}

// The fields a local header and its central directory header share, from
// "version needed" to "extra field length".
void PutCommonFields(std::vector<unsigned char>& out, const ZipEntry& entry, uint32_t crc) {
  const unsigned char* name = reinterpret_cast<const unsigned char*>(entry.name.data());
  AppendLe16(out, ZIP_VERSION_20);
  AppendLe16(out, IsAscii(name, entry.name.size()) ? 0 : FLAG_UTF8_NAME);
  AppendLe16(out, METHOD_STORED);
  AppendLe16(out, entry.dosTime);
  AppendLe16(out, entry.dosDate);
  AppendLe32(out, crc);
  AppendLe32(out, entry.length);  // compressed size: stored, so the same
  AppendLe32(out, entry.length);
  AppendLe16(out, static_cast<uint32_t>(entry.name.size()));
  AppendLe16(out, 0);  // no extra field
}

uint32_t EntryCrc(const ZipEntry& entry) {
  uLong crc = crc32(0L, Z_NULL, 0);
  if (entry.length > 0) crc = crc32(crc, entry.data, entry.length);
  return static_cast<uint32_t>(crc);
}

bool IsFolder(const ZipEntry& entry) { return !entry.name.empty() && entry.name.back() == '/'; }

}  // namespace

void DosTimeFromLocal(const struct tm& local, uint16_t& dosTime, uint16_t& dosDate) {
  int year = local.tm_year + 1900;
  if (year < 1980) {
    dosTime = 0;
    dosDate = (1 << 5) | 1;  // 1980-01-01 00:00:00
    return;
  }
  if (year > 2107) {
    dosTime = (23 << 11) | (59 << 5) | 29;      // 23:59:58
    dosDate = (127 << 9) | (12 << 5) | 31;      // 2107-12-31
    return;
  }
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  dosTime = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2));
  dosDate = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

bool ParseSourceDateEpoch(const char* text, uint64_t& seconds) {
  size_t digits = strlen(text);
  if (digits == 0 || digits > 18) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  seconds = value;
  return true;
}

void DosTimeFromEpoch(uint64_t seconds, uint16_t& dosTime, uint16_t& dosDate) {
  // Past the fields' last moment the year alone decides the clamp, and the
  // day count below stays small.
  const uint64_t YEAR_2108 = 4354819200;  // 2108-01-01 00:00:00 UTC
  if (seconds > YEAR_2108) seconds = YEAR_2108;
  // The civil date of a day count, on the proleptic Gregorian calendar, with
  // years counted from March so that the leap day comes last.
  int64_t days = static_cast<int64_t>(seconds / 86400) + 719468;  // days since 0000-03-01
  int64_t era = days / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  struct tm utc = {};
  utc.tm_mday = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  utc.tm_mon = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 2 : monthFromMarch - 10);
  utc.tm_year = static_cast<int>(yearOfEra + era * 400 + (utc.tm_mon <= 1 ? 1 : 0) - 1900);
  uint64_t secondOfDay = seconds % 86400;
  utc.tm_hour = static_cast<int>(secondOfDay / 3600);
  utc.tm_min = static_cast<int>(secondOfDay / 60 % 60);
  utc.tm_sec = static_cast<int>(secondOfDay % 60);
  DosTimeFromLocal(utc, dosTime, dosDate);
}

uint64_t StoredZipSize(const std::vector<ZipEntry>& entries) {
  uint64_t size = END_RECORD_BYTES;
  for (const ZipEntry& entry : entries) {
    size += LOCAL_HEADER_BYTES + CENTRAL_HEADER_BYTES + 2 * static_cast<uint64_t>(entry.name.size()) + entry.length;
  }
  return size;
}

bool BuildStoredZip(const std::vector<ZipEntry>& entries, std::vector<unsigned char>& archive) {
  archive.clear();
  if (entries.size() > 0xFFFF) return false;
  for (const ZipEntry& entry : entries) {
    if (entry.name.size() > 0xFFFF) return false;
  }
  // Every offset and size lies within the whole; sized once, the archive never
  // holds a grown copy of itself beside the old one.
  uint64_t size = StoredZipSize(entries);
  if (size >= ZIP32_LIMIT || !TryReserve(archive, static_cast<size_t>(size))) return false;
  std::vector<unsigned char> directory;
  for (const ZipEntry& entry : entries) {
    uint64_t offset = archive.size();
    uint32_t crc = EntryCrc(entry);

    AppendLe32(archive, LOCAL_HEADER_SIGNATURE);
    PutCommonFields(archive, entry, crc);
    PutBytes(archive, entry.name.data(), entry.name.size());
    if (entry.length > 0) PutBytes(archive, entry.data, entry.length);

    AppendLe32(directory, CENTRAL_HEADER_SIGNATURE);
    AppendLe16(directory, MADE_BY_WINDOWS_NTFS | ZIP_VERSION_20);
    PutCommonFields(directory, entry, crc);
    AppendLe16(directory, 0);  // no comment
    AppendLe16(directory, 0);  // disk number start
    AppendLe16(directory, 0);  // internal attributes
    AppendLe32(directory, IsFolder(entry) ? DOS_ATTRIBUTE_DIRECTORY : DOS_ATTRIBUTE_ARCHIVE);
    AppendLe32(directory, static_cast<uint32_t>(offset));
    PutBytes(directory, entry.name.data(), entry.name.size());
  }
  uint64_t directoryOffset = archive.size();
  PutBytes(archive, directory.data(), directory.size());

  AppendLe32(archive, END_RECORD_SIGNATURE);
  AppendLe16(archive, 0);  // this disk
  AppendLe16(archive, 0);  // disk where the central directory starts
  AppendLe16(archive, static_cast<uint32_t>(entries.size()));
  AppendLe16(archive, static_cast<uint32_t>(entries.size()));
  AppendLe32(archive, static_cast<uint32_t>(directory.size()));
  AppendLe32(archive, static_cast<uint32_t>(directoryOffset));
  AppendLe16(archive, 0);  // no comment
  return true;
}

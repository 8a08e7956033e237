#pragma once
#include <stdint.h>
#include <time.h>
#include <string>
#include <vector>

// One entry of a zip archive to write. A folder's name ends with '/' and it holds
// no data. data is borrowed and must outlive the call that writes it.
struct ZipEntry {
  std::string name;  // UTF-8, components separated by '/'
  const unsigned char* data;
  uint32_t length;
  uint16_t dosTime;
  uint16_t dosDate;
};

// The MS-DOS time and date fields for a local time, two-second steps; times
// before 1980 or after 2107, which the fields cannot hold, are clamped to the
// first or last moment they can.
void DosTimeFromLocal(const struct tm& local, uint16_t& dosTime, uint16_t& dosDate);

// Reads a SOURCE_DATE_EPOCH value: decimal digits only (no sign, no spaces), at
// most 18 of them. False, seconds unchanged, for anything else.
bool ParseSourceDateEpoch(const char* text, uint64_t& seconds);

// DosTimeFromLocal for a moment in seconds since 1970-01-01 00:00:00 UTC, taken
// in UTC (the zip fields name no time zone, and a reproducible archive must not
// depend on the builder's), clamped alike.
void DosTimeFromEpoch(uint64_t seconds, uint16_t& dosTime, uint16_t& dosDate);

// The size in bytes of the archive BuildStoredZip makes of the entries.
uint64_t StoredZipSize(const std::vector<ZipEntry>& entries);

// Builds a whole zip archive of the entries, in order, every one stored (method
// 0) with its CRC-32 and sizes in the local header as well as in the central
// directory: no data descriptors, no extra fields, no Zip64, no comment. The
// UTF-8 flag (bit 11) is set only on entries whose name is not ASCII. False, with
// archive empty, when something would need Zip64 (more than 65,535 entries, a
// name above 65,535 bytes, or sizes and offsets beyond 32 bits) or when memory
// runs out for the archive's StoredZipSize bytes.
bool BuildStoredZip(const std::vector<ZipEntry>& entries, std::vector<unsigned char>& archive);

#pragma once
#include <stdint.h>
#include "package/byte_buffer.h"
#include "package/fnv1a32.h"

// The package file "Tirvo.pak", little-endian, no padding:
//   0        16  magic "TIRVO LANCEUR 01"
//   16        2  nameLength L, 1..400
//   18        L  installer file name, UTF-8
//   18+L      4  payloadLength n, at least 2
//   22+L      4  FNV-1a hash of the payload
//   26+L      n  payload, a Windows executable ("MZ"); nothing follows it
extern const wchar_t PACKAGE_FILE_NAME[];       // L"Tirvo.pak"
extern const char PACKAGE_FILE_NAME_ASCII[];    // "Tirvo.pak", for zip entry names
extern const unsigned char PACKAGE_MAGIC[16];   // "TIRVO LANCEUR 01", no terminator
extern const wchar_t DEFAULT_INSTALLER_NAME[];  // L"Installer Tirvo.exe"

const uint32_t PACKAGE_MAGIC_BYTES = 16;
const uint32_t PACKAGE_FIXED_BYTES = 26;   // everything but the name and payload
const uint32_t PACKAGE_MIN_BYTES = 30;
const uint32_t PACKAGE_MAX_NAME_BYTES = 400;
const uint32_t PACKAGE_MIN_PAYLOAD_BYTES = 2;
const uint32_t INSTALLER_NAME_UNITS = 512;

// A sound package's installer: its sanitised, never empty file name, and a view
// of its bytes inside the package buffer, valid only while that buffer lives.
struct InstallerImage {
  wchar_t fileName[INSTALLER_NAME_UNITS];
  const unsigned char* payload;
  uint32_t payloadLength;
};

// The rule a package failed, in the order the rules are applied.
enum PackageVerdict {
  PACKAGE_SOUND,
  PACKAGE_TOO_SHORT,          // fewer than 30 bytes
  PACKAGE_BAD_MAGIC,          // first 16 bytes are not the magic, byte for byte
  PACKAGE_BAD_NAME_LENGTH,    // nameLength outside 1..400
  PACKAGE_NAME_OUTSIDE,       // 26 + nameLength is beyond the end
  PACKAGE_PAYLOAD_TOO_SHORT,  // payloadLength below 2
  PACKAGE_LENGTH_MISMATCH,    // 26 + L + n is not the package's length
  PACKAGE_NOT_EXECUTABLE,     // payload does not start with "MZ"
  PACKAGE_HASH_MISMATCH,      // FNV-1a of the payload is not payloadHash
};

// Applies the package rules in order and stops at the first that fails. On
// PACKAGE_SOUND the image is filled; otherwise its content means nothing.
PackageVerdict CheckPackage(const unsigned char* bytes, uint64_t length, InstallerImage& image);

// True when the package is sound (CheckPackage gives PACKAGE_SOUND); the image is
// then filled. False: the package is damaged.
bool ValidatePackage(const ByteBuffer& package, InstallerImage& image);

// Replaces each of \ / : * ? " < > | with '_' in place, up to the terminating NUL.
// Nothing else changes and the length stays the same.
void SanitizeFileName(wchar_t* name);

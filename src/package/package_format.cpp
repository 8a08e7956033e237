/*
 * Holds the package's fixed names and checks a package in memory, rule by rule, before giving out
 * its installer's name and a view of its payload. The order matters: each length read from the
 * bytes is bounded before it is used to reach further, and the hash, which reads the whole
 * payload, comes last.
 */
#include "package/package_format.h"

#include <string.h>
#include <wchar.h>

#include "package/little_endian.h"
#include "package/utf8_name.h"

const wchar_t PACKAGE_FILE_NAME[] = L"Tirvo.pak";
const char PACKAGE_FILE_NAME_ASCII[] = "Tirvo.pak";
const unsigned char PACKAGE_MAGIC[16] = {'T', 'I', 'R', 'V', 'O', ' ', 'L', 'A',
                                         'N', 'C', 'E', 'U', 'R', ' ', '0', '1'};
const wchar_t DEFAULT_INSTALLER_NAME[] = L"Installer Tirvo.exe";

namespace {

const unsigned char EXECUTABLE_SIGNATURE[2] = {'M', 'Z'};

// Where the name's length and the name lie; every later field follows the name.
const uint64_t NAME_LENGTH_OFFSET = 16;
const uint64_t NAME_OFFSET = 18;

}  // namespace

void SanitizeFileName(wchar_t* name) {
  for (wchar_t* unit = name; *unit != L'\0'; ++unit) {
    switch (*unit) {
      case L'\\': case L'/': case L':': case L'*': case L'?':
      case L'"': case L'<': case L'>': case L'|':
        *unit = L'_';
        break;
      default:
        break;
    }
  }
}

PackageVerdict CheckPackage(const unsigned char* bytes, uint64_t length, InstallerImage& image) {
  // Enough bytes for the magic and the name's length, the two things read before the next bound.
  if (length < PACKAGE_MIN_BYTES) return PACKAGE_TOO_SHORT;
  if (memcmp(bytes, PACKAGE_MAGIC, PACKAGE_MAGIC_BYTES) != 0) return PACKAGE_BAD_MAGIC;
  uint32_t nameLength = ReadUint16(bytes + NAME_LENGTH_OFFSET);
  if (nameLength < 1 || nameLength > PACKAGE_MAX_NAME_BYTES) return PACKAGE_BAD_NAME_LENGTH;
  // The fixed bytes include the two payload fields after the name, so the check below covers their
  // reads too. A 19-byte name puts them at 37 and 41 and the payload at 45.
  uint64_t payloadOffset = PACKAGE_FIXED_BYTES + static_cast<uint64_t>(nameLength);
  if (payloadOffset > length) return PACKAGE_NAME_OUTSIDE;

  // Zeroed first and filled with at most 511 units, the name is always terminated.
  memset(image.fileName, 0, sizeof image.fileName);
  DecodeUtf8Name(bytes + NAME_OFFSET, nameLength, image.fileName, INSTALLER_NAME_UNITS - 1);

  uint32_t payloadLength = ReadUint32(bytes + NAME_OFFSET + nameLength);
  uint32_t payloadHash = ReadUint32(bytes + NAME_OFFSET + nameLength + 4);
  if (payloadLength < PACKAGE_MIN_PAYLOAD_BYTES) return PACKAGE_PAYLOAD_TOO_SHORT;
  // Equality refuses both a cut payload and trailing bytes, and keeps the payload reads below
  // inside the package.
  if (payloadOffset + payloadLength != length) return PACKAGE_LENGTH_MISMATCH;
  const unsigned char* payload = bytes + payloadOffset;
  if (payload[0] != EXECUTABLE_SIGNATURE[0] || payload[1] != EXECUTABLE_SIGNATURE[1]) {
    return PACKAGE_NOT_EXECUTABLE;
  }
  if (Fnv1a32(payload, payloadLength) != payloadHash) return PACKAGE_HASH_MISMATCH;

  // A name that decoded to anything stays non-empty: U+FFFD is never NUL.
  if (image.fileName[0] == L'\0') {
    // With nameLength at least 1, this is reached when the name's first byte is 0.
    wcscpy(image.fileName, DEFAULT_INSTALLER_NAME);
  } else {
    SanitizeFileName(image.fileName);
  }
  image.payload = payload;
  image.payloadLength = payloadLength;
  return PACKAGE_SOUND;
}

bool ValidatePackage(const ByteBuffer& package, InstallerImage& image) {
  return CheckPackage(package.data, package.length, image) == PACKAGE_SOUND;
}

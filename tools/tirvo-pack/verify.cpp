// tirvo-pack verify: what the launcher will say about a package file.
#include <inttypes.h>
#include <stdio.h>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "file_io.h"
#include "package/little_endian.h"
#include "package/package_format.h"
#include "package/whole_file.h"

namespace {

const char VERIFY_USAGE[] =
    "usage: tirvo-pack verify FILE\n"
    "\n"
    "Judges FILE by the launcher's own package rules. When the launcher would accept\n"
    "it, prints three lines and exits 0:\n"
    "  name: <the installer's file name as the launcher writes it, UTF-8>\n"
    "  size: <payload length in bytes>\n"
    "  hash: 0x<FNV-1a hash of the payload>\n"
    "Exits 1 when the launcher would report the package as damaged (stderr names\n"
    "the rule that failed), 2 when the file cannot be read whole under the\n"
    "launcher's rules (missing, empty, larger than 536,870,911 bytes) or on a usage\n"
    "error.\n";

const char* DescribeVerdict(PackageVerdict verdict) {
  switch (verdict) {
    case PACKAGE_SOUND: return "sound";
    case PACKAGE_TOO_SHORT: return "shorter than 30 bytes, the smallest package";
    case PACKAGE_BAD_MAGIC: return "does not start with the 16 bytes \"TIRVO LANCEUR 01\"";
    case PACKAGE_BAD_NAME_LENGTH: return "the name length is not between 1 and 400 bytes";
    case PACKAGE_NAME_OUTSIDE: return "the name and the payload's length and hash run past the end of the file";
    case PACKAGE_PAYLOAD_TOO_SHORT: return "the payload length is below 2 bytes";
    case PACKAGE_LENGTH_MISMATCH:
      return "the file's length is not 26 + name length + payload length (bytes missing or left over)";
    case PACKAGE_NOT_EXECUTABLE: return "the payload does not start with \"MZ\", so it is not a Windows executable";
    case PACKAGE_HASH_MISMATCH: return "the FNV-1a hash of the payload differs from the recorded hash";
  }
  return "damaged";
}

// The name comes as UTF-16 units in wchar_t (one unit per wchar_t on every
// platform); printed as UTF-8. The decoder yields no lone surrogate, but one
// would print as U+FFFD rather than as ill-formed UTF-8.
std::string Utf8FromUnits(const wchar_t* units) {
  std::string text;
  for (size_t i = 0; units[i] != L'\0'; ++i) {
    uint32_t codePoint = static_cast<uint32_t>(units[i]) & 0xFFFF;
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
      uint32_t low = static_cast<uint32_t>(units[i + 1]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        codePoint = 0xFFFD;
      }
    } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
      codePoint = 0xFFFD;
    }
    if (codePoint < 0x80) {
      text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
      text += static_cast<char>(0xC0 | codePoint >> 6);
      text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
      text += static_cast<char>(0xE0 | codePoint >> 12);
      text += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | codePoint >> 18);
      text += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
  }
  return text;
}

}  // namespace

int ReportPackage(const char* source, const unsigned char* bytes, uint64_t length) {
  InstallerImage image;
  PackageVerdict verdict = CheckPackage(bytes, length, image);
  if (verdict != PACKAGE_SOUND) {
    fprintf(stderr, "tirvo-pack: %s: damaged: %s\n", source, DescribeVerdict(verdict));
    return EXIT_DAMAGED;
  }
  printf("name: %s\n", Utf8FromUnits(image.fileName).c_str());
  printf("size: %" PRIu32 "\n", image.payloadLength);
  // The recorded hash, which the check has just found equal to the payload's, is
  // the field right before the payload.
  printf("hash: 0x%08" PRIx32 "\n", ReadUint32(image.payload - 4));
  return EXIT_OK;
}

int RunVerify(int argc, char** argv) {
  std::string path;
  ByteBuffer bytes = {nullptr, 0};
  int early = ReadSingleInput(argc, argv, VERIFY_USAGE, path, bytes);
  if (early != INPUT_READ_WHOLE) return early;
  int result = ReportPackage(path.c_str(), bytes.data, bytes.length);
  ReleaseBuffer(bytes);
  return result;
}

int ReadSingleInput(int argc, char** argv, const char* usage, std::string& path, ByteBuffer& bytes) {
  ParsedArguments arguments;
  int exitCode;
  if (!ReadCommandArguments(argc, argv, {}, argv[0], usage, arguments, exitCode)) return exitCode;
  if (arguments.positional.size() != 1) return UsageError(argv[0], usage, "give exactly one file");
  path = arguments.positional[0];
  InputRead read = ReadInputBuffer(path.c_str(), WHOLE_FILE_MAX_BYTES, bytes);
  if (read != INPUT_OK) {
    fprintf(stderr, "tirvo-pack: %s %s\n", path.c_str(), DescribeInputRead(read));
    return EXIT_USAGE_OR_IO;
  }
  return INPUT_READ_WHOLE;
}

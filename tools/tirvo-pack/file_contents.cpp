#include "file_contents.h"

#include <stdio.h>
#include <string.h>

#include "package/package_format.h"
#include "package/version_record.h"
#include "package/windows_program.h"
#include "utf8.h"

const char ARM64_ONLY_WARNING[] = "is a program for ARM64: it runs on ARM64 Windows only, not on x64 or x86";

namespace {

std::string Hex16(uint32_t value) {
  char text[8];
  snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string SubsystemName(uint32_t subsystem) {
  switch (subsystem) {
    case 0: return "unknown";
    case 1: return "a driver or native program";
    case 5: return "an OS/2 program";
    case 7: return "a POSIX program";
    case 9: return "a Windows CE program";
    case 10: return "an EFI application";
    case 11: return "an EFI boot driver";
    case 12: return "an EFI runtime driver";
    case 13: return "an EFI ROM";
    case 14: return "an Xbox program";
    case 16: return "a boot application";
  }
  return "unknown";
}

// The expected value of the version record's key, and what a message calls it.
struct LauncherMark {
  const char* key;
  const char* value;
  const char* called;
};

const LauncherMark LAUNCHER_MARKS[] = {
    {"ProductName", "Tirvo", "product"},
    {"OriginalFilename", "TirvoSetup.exe", "original file"},
};

std::string DescribeVerdict(ProgramVerdict verdict, const PeHeaders& headers, const unsigned char* bytes,
                            uint64_t length) {
  switch (verdict) {
    case PROGRAM_OK: return "";
    case PROGRAM_NO_MZ:
      switch (IdentifyContent(bytes, length)) {
        case CONTENT_PACKAGE: return "is a package, not a program";
        case CONTENT_ZIP: return "is a zip, not a program";
        default: return "is not a Windows program: it does not start with \"MZ\"";
      }
    case PROGRAM_NO_PE_HEADER: return "is not a Windows program: no PE header (only an MS-DOS header, or none)";
    case PROGRAM_BAD_OPTIONAL_HEADER:
      return "is not a Windows program: its PE optional header is cut short or of an unknown kind";
    case PROGRAM_IS_DLL: return "is a DLL, not a program";
    case PROGRAM_NOT_EXECUTABLE:
      return "is not a Windows program: its PE header does not mark it executable (the link that made it failed)";
    case PROGRAM_WRONG_MACHINE:
      return "is a program for machine " + Hex16(headers.machine) + ", not for x86 (0x014C), x64 (0x8664) or " +
             "ARM64 (0xAA64): Windows cannot start it";
    case PROGRAM_WRONG_SUBSYSTEM:
      return "is not a desktop program: its subsystem is " + std::to_string(headers.subsystem) + " (" +
             SubsystemName(headers.subsystem) + "), and the launcher starts GUI and console programs only";
  }
  return "is not a Windows program";
}

}  // namespace

FileContent IdentifyContent(const unsigned char* bytes, uint64_t length) {
  if (length >= PACKAGE_MAGIC_BYTES && memcmp(bytes, PACKAGE_MAGIC, PACKAGE_MAGIC_BYTES) == 0) return CONTENT_PACKAGE;
  if (length >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
      ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6) || (bytes[2] == 7 && bytes[3] == 8))) {
    return CONTENT_ZIP;
  }
  if (length >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return CONTENT_PROGRAM;
  return CONTENT_OTHER;
}

std::string ProgramProblem(const unsigned char* bytes, uint64_t length, bool& arm64Only) {
  PeHeaders headers;
  ProgramVerdict verdict = CheckWindowsProgram(bytes, length, headers);
  arm64Only = verdict == PROGRAM_OK && headers.machine == PE_MACHINE_ARM64;
  return DescribeVerdict(verdict, headers, bytes, length);
}

std::string LauncherProblem(const unsigned char* bytes, uint64_t length) {
  switch (IdentifyContent(bytes, length)) {
    case CONTENT_PACKAGE: return "is a package, not the launcher (give it with --package)";
    case CONTENT_ZIP: return "is a zip, not the launcher";
    default: break;
  }
  PeHeaders headers;
  ProgramVerdict verdict = CheckWindowsProgram(bytes, length, headers);
  if (verdict != PROGRAM_OK) return DescribeVerdict(verdict, headers, bytes, length);
  const std::string expected = "the product \"Tirvo\" and the original file \"TirvoSetup.exe\"";
  std::string found;
  bool matches = true;
  for (const LauncherMark& mark : LAUNCHER_MARKS) {
    wchar_t value[256];
    if (!FindVersionString(bytes, length, headers, mark.key, value, 256)) {
      return "is a Windows program, but not the Tirvo launcher: it has no version record naming " + expected;
    }
    std::string shown = Utf8FromUnits(value);
    matches = matches && shown == mark.value;
    found += std::string(found.empty() ? "" : " and ") + "the " + mark.called + " \"" + EscapeForTerminal(shown) + "\"";
  }
  if (matches) return "";
  return "is a Windows program, but not the Tirvo launcher: its version record names " + found +
         ", where the launcher's names " + expected;
}

/*
 * Recognises what bytes or a file name stand for, and words the reason when they cannot serve as
 * installer or launcher. ProgramProblem and LauncherProblem both run CheckWindowsProgram, and hand
 * its verdict with the PeHeaders it filled to DescribeVerdict, which passes layout faults on to
 * LayoutProblem. Both then read the version record's marks, with opposite results: a match refuses
 * an installer and accepts a launcher. An empty string means no problem was found.
 */
#include "file_contents.h"

#include <stdio.h>
#include <string.h>

#include "package/package_format.h"
#include "package/version_record.h"
#include "package/pe_layout.h"
#include "package/windows_program.h"
#include "sizes.h"
#include "utf8.h"

// The extern declaration in the header gives this constant external linkage; without it, a const
// at namespace scope would be private to this file. It starts with "is" so that it can follow a
// file's name.
const char ARM64_ONLY_WARNING[] = "is a program for ARM64: it runs on ARM64 Windows only, not on x64 or x86";

namespace {

// Pads to four digits, so 0x14C reads 0x014C. With the NUL that is 7 of the 8 bytes, enough for a
// 16-bit header field.
std::string Hex16(uint32_t value) {
  char text[8];
  snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Values 2 and 3, the GUI and console subsystems, have no case because this is called only for a
// subsystem the launcher does not start.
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

// This marks the container, not its content: older Office documents start with the same eight
// bytes and are therefore also taken for CONTENT_MSI.
const unsigned char COMPOUND_FILE_SIGNATURE[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Scripts given where an installer belongs, by extension, and what to say of them.
struct ScriptKind {
  // Lower case is a requirement, since ScriptProblem lowers the file name but not this text.
  const char* extension;  // with its dot, lower case
  const char* problem;
};

const char NSIS_SCRIPT[] =
    "is an NSIS script, not a program (build the installer with makensis, then pack the .exe it makes)";
const char RUN_SCRIPT[] = "is a script, not a program: the launcher starts programs only";

const ScriptKind SCRIPT_KINDS[] = {
    {".nsi", NSIS_SCRIPT},
    {".nsh", NSIS_SCRIPT},
    {".iss", "is an Inno Setup script, not a program (compile it, then pack the .exe it makes)"},
    {".wxs", "is a WiX source, not a program (build it, then pack an installer .exe)"},
    {".bat", RUN_SCRIPT},
    {".cmd", RUN_SCRIPT},
    {".ps1", RUN_SCRIPT},
    {".vbs", RUN_SCRIPT},
    {".js", RUN_SCRIPT},
    {".wsf", RUN_SCRIPT},
};

// A version string as long as Explorer shows one: 255 units and the NUL.
const uint32_t VERSION_VALUE_UNITS = 256;

// Both values must match whole and in the same case for a program to count as the launcher.
// LauncherProblem spells the same two values out in its message, so a change here must be made
// there too.
const LauncherMark LAUNCHER_MARKS[] = {
    {"ProductName", "Tirvo", "product"},
    {"OriginalFilename", "TirvoSetup.exe", "original file"},
};

// Indexed by the directory's number in the PE optional header, so the order is fixed: index 0 is
// the export table, 5 the base relocation table. All sixteen must stay in place.
const char* const DATA_DIRECTORY_NAMES[] = {
    "export table", "import table", "resource table", "exception table", "certificate table",
    "base relocation table", "debug data", "architecture data", "global pointer", "TLS table",
    "load configuration table", "bound import table", "import address table", "delay import table",
    "CLR runtime header", "reserved entry",
};

// The largest value takes 19 bytes with "0x" and the NUL. The cast makes the argument match %llX
// where uint64_t is unsigned long.
std::string Hex(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

const char* MachineName(uint32_t machine) {
  switch (machine) {
    case PE_MACHINE_I386: return "x86";
    case PE_MACHINE_AMD64: return "x64";
    case PE_MACHINE_ARM64: return "ARM64";
  }
  return "unknown";
}

// What is wrong with the image, once its headers were found: the rest of a
// sentence that begins "is not a Windows program: ".
std::string LayoutProblem(ProgramVerdict verdict, const PeHeaders& headers) {
  switch (verdict) {
    case PROGRAM_WRONG_KIND:
      // A PE32 header with machine x64 gives "its optional header is PE32 (32-bit), but its
      // machine 0x8664 (x64) takes PE32+".
      return std::string("its optional header is ") + (headers.magic == PE32_MAGIC ? "PE32 (32-bit)" : "PE32+ (64-bit)") +
             ", but its machine " + Hex16(headers.machine) + " (" + MachineName(headers.machine) + ") takes " +
             (headers.machine == PE_MACHINE_I386 ? "PE32" : "PE32+");
    case PROGRAM_BAD_ALIGNMENT:
      return "its alignments are not as the PE format requires (SectionAlignment " + Hex(headers.sectionAlignment) +
             ", FileAlignment " + Hex(headers.fileAlignment) + ", SizeOfHeaders " + Hex(headers.sizeOfHeaders) +
             ", SizeOfImage " + Hex(headers.sizeOfImage) + ")";
    case PROGRAM_BAD_SECTION_TABLE:
      return "its " + std::to_string(headers.declaredSections) + " section headers run past the end of its headers " +
             "(SizeOfHeaders " + Hex(headers.sizeOfHeaders) + ")";
    case PROGRAM_BAD_SECTIONS:
      // faultyIndex counts from 0 and the message from 1: index 2 among five sections reads "3 of
      // 5".
      return "its section header " + std::to_string(headers.faultyIndex + 1) + " of " +
             std::to_string(headers.declaredSections) + " is damaged: the section does not start where the one " +
             "before it ends in memory, or its data is not aligned in the file";
    case PROGRAM_BAD_IMAGE_SIZE:
      return "its sections end at " + Hex(headers.imageEnd) + " in memory, but its SizeOfImage is " +
             Hex(headers.sizeOfImage) + ": its section table is damaged or lacks sections";
    case PROGRAM_BAD_DATA_DIRECTORY:
      // For this verdict faultyIndex is the number of a data directory, not of a section, and must
      // be below 16 to stay within the names.
      return std::string("its ") + DATA_DIRECTORY_NAMES[headers.faultyIndex] + " lies outside the image";
    case PROGRAM_BAD_ENTRY_POINT:
      return "its entry point " + Hex(headers.entryPoint) + " lies in none of its sections";
    case PROGRAM_ENTRY_NOT_EXECUTABLE:
      return "its entry point " + Hex(headers.entryPoint) + " lies in section " +
             std::to_string(headers.faultyIndex + 1) + ", which is not marked executable: Windows would stop it " +
             "at its first instruction";
    default:
      return "its headers are damaged";
  }
}

// Turns a verdict into the rest of a sentence about the file. The headers must come from the same
// check as the verdict, since each case reads the fields that belong to it; the bytes are looked
// at only when "MZ" is missing.
std::string DescribeVerdict(ProgramVerdict verdict, const PeHeaders& headers, const unsigned char* bytes,
                            uint64_t length) {
  switch (verdict) {
    case PROGRAM_OK: return "";
    case PROGRAM_NO_MZ:
      // Without "MZ" the file may be something recognisable given in the wrong place, so its
      // content is identified before the general message is used.
      switch (IdentifyContent(bytes, length)) {
        case CONTENT_PACKAGE: return "is a package, not a program";
        case CONTENT_ZIP: return "is a zip, not a program";
        case CONTENT_MSI:
          return "is an MSI package (a compound file), not a program: the launcher starts programs only (pack an "
                 "installer .exe that installs it, such as a bootstrapper)";
        default: return "is not a Windows program: it does not start with \"MZ\"";
      }
    case PROGRAM_NO_PE_HEADER: return "is not a Windows program: no PE header (only an MS-DOS header, or none)";
    case PROGRAM_BAD_OPTIONAL_HEADER:
      return "is not a Windows program: its PE optional header is cut short, of an unknown kind, or too short for "
             "its fields and data directories";
    case PROGRAM_IS_DLL: return "is a DLL, not a program";
    case PROGRAM_NOT_EXECUTABLE:
      return "is not a Windows program: its PE header does not mark it executable (the link that made it failed)";
    case PROGRAM_WRONG_MACHINE:
      return "is a program for machine " + Hex16(headers.machine) + ", not for x86 (0x014C), x64 (0x8664) or " +
             "ARM64 (0xAA64): Windows cannot start it";
    case PROGRAM_WRONG_SUBSYSTEM:
      return "is not a desktop program: its subsystem is " + std::to_string(headers.subsystem) + " (" +
             SubsystemName(headers.subsystem) + "), and the launcher starts GUI and console programs only";
    case PROGRAM_CUT_SHORT:
      return "is cut short: it has " + DescribeSize(length) + ", and its headers call for " +
             DescribeSize(headers.neededBytes) + " (an incomplete download or copy: take the file again from where "
             "it was built)";
    // Takes the layout verdicts. A verdict with a case in neither switch ends as "its headers are
    // damaged".
    default:
      return "is not a Windows program: " + LayoutProblem(verdict, headers);
  }
}

// MISSING means that at least one mark could not be read; DIFFER means that all were read and at
// least one has another value.
enum LauncherMarks { MARKS_MATCH, MARKS_MISSING, MARKS_DIFFER };

// Reads the version record's marks of a launcher; found, when given, receives
// what the record names ("the product \"...\" and the original file \"...\"").
LauncherMarks ReadLauncherMarks(const unsigned char* bytes, uint64_t length, const PeHeaders& headers,
                                std::string* found) {
  bool matches = true;
  for (const LauncherMark& mark : LAUNCHER_MARKS) {
    wchar_t value[VERSION_VALUE_UNITS];
    // Returns at the first mark that is absent, so found may then be empty or name only part of
    // the marks.
    if (!FindVersionString(bytes, length, headers, mark.key, value, VERSION_VALUE_UNITS)) return MARKS_MISSING;
    std::string shown = Utf8FromUnits(value);
    // A mismatch does not end the loop, so that found names both marks. The comparison uses the
    // unescaped text; escaping is for display only.
    matches = matches && shown == mark.value;
    if (found != nullptr) {
      *found += std::string(found->empty() ? "" : " and ") + "the " + mark.called + " \"" + EscapeForTerminal(shown) +
                "\"";
    }
  }
  return matches ? MARKS_MATCH : MARKS_DIFFER;
}

}  // namespace

// Each test checks the length before it touches the bytes, so empty or very short input is never
// read past its end and comes out as CONTENT_OTHER.
FileContent IdentifyContent(const unsigned char* bytes, uint64_t length) {
  if (length >= PACKAGE_MAGIC_BYTES && memcmp(bytes, PACKAGE_MAGIC, PACKAGE_MAGIC_BYTES) == 0) return CONTENT_PACKAGE;
  // The pairs are the records a zip can begin with: 3 4 a local file header, 5 6 the end record of
  // an empty archive, 7 8 the marker of a split one.
  if (length >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
      ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6) || (bytes[2] == 7 && bytes[3] == 8))) {
    return CONTENT_ZIP;
  }
  // Two bytes are enough here and prove little: a self-extracting zip or a damaged program also
  // counts, and CheckWindowsProgram has to judge the rest.
  if (length >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return CONTENT_PROGRAM;
  if (length >= sizeof COMPOUND_FILE_SIGNATURE &&
      memcmp(bytes, COMPOUND_FILE_SIGNATURE, sizeof COMPOUND_FILE_SIGNATURE) == 0) {
    return CONTENT_MSI;
  }
  return CONTENT_OTHER;
}

std::string ProgramProblem(const unsigned char* bytes, uint64_t length, bool& arm64Only) {
  PeHeaders headers;
  ProgramVerdict verdict = CheckWindowsProgram(bytes, length, headers);
  // Assigned on every call, so callers may pass an uninitialised variable.
  arm64Only = verdict == PROGRAM_OK && headers.machine == PE_MACHINE_ARM64;
  // The marks are read only after PROGRAM_OK, when the headers that lead to the version record
  // have passed the check.
  if (verdict == PROGRAM_OK && ReadLauncherMarks(bytes, length, headers, nullptr) == MARKS_MATCH) {
    // The program is refused on this path, so a remark about where it runs no longer applies.
    arm64Only = false;
    return "is the Tirvo launcher itself, not an installer: pack your own installer, and give the launcher to "
           "tirvo-pack dist --launcher";
  }
  return DescribeVerdict(verdict, headers, bytes, length);
}

std::string ScriptProblem(const std::string& fileName) {
  std::string lower = fileName;
  // Changes only A to Z, so the bytes of other UTF-8 characters stay as they are and the locale
  // has no influence.
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  for (const ScriptKind& kind : SCRIPT_KINDS) {
    size_t length = strlen(kind.extension);
    // The name must be longer than the extension: ".bat" alone does not match, and the subtraction
    // cannot wrap below zero. "Setup.NSI" has 9 characters and is compared from position 5.
    if (lower.size() > length && lower.compare(lower.size() - length, length, kind.extension) == 0) {
      return kind.problem;
    }
  }
  return "";
}

std::string LauncherProblem(const unsigned char* bytes, uint64_t length) {
  // Comes before the program check so that a package gets the hint about --package, which
  // DescribeVerdict's wording lacks.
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
  switch (ReadLauncherMarks(bytes, length, headers, &found)) {
    case MARKS_MATCH: return "";
    case MARKS_MISSING:
      return "is a Windows program, but not the Tirvo launcher: it has no version record naming " + expected;
    // Only here is found sure to name both marks, so the closing message alone uses it.
    case MARKS_DIFFER: break;
  }
  return "is a Windows program, but not the Tirvo launcher: its version record names " + found +
         ", where the launcher's names " + expected;
}

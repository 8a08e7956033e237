#pragma once
#include <stdint.h>
#include <string>

// What the bytes of a file given to the tool hold, so that a file given in the
// wrong place is named for what it is rather than for the rule it first breaks.

enum FileContent {
  CONTENT_PACKAGE,  // starts with the package's magic
  CONTENT_ZIP,      // starts with a zip record ("PK" and 3 4, 5 6 or 7 8)
  CONTENT_PROGRAM,  // starts with "MZ"
  CONTENT_MSI,      // a compound file (D0 CF 11 E0 A1 B1 1A E1), as Windows Installer packages are
  CONTENT_OTHER,
};

FileContent IdentifyContent(const unsigned char* bytes, uint64_t length);

// Why the launcher cannot start these bytes as its installer, as the rest of a
// sentence that names the file ("is a DLL, not a program"), or "" when it can:
// they must be a program Windows starts (CheckWindowsProgram), and not the Tirvo
// launcher itself, which would look for a package beside its staged copy.
// arm64Only is set when the program runs on ARM64 Windows alone.
std::string ProgramProblem(const unsigned char* bytes, uint64_t length, bool& arm64Only);

// For a file that is not a program, what its name says it is when that is a
// script an installer is built from or a script Windows runs ("is an NSIS script,
// not a program (...)"), as the rest of a sentence that names the file; "" for
// any other name.
std::string ScriptProblem(const std::string& fileName);

// Why these bytes are not a Tirvo launcher, as the rest of a sentence that names
// the file, or "" when they are: a Windows program whose version record names the
// product "Tirvo" and the original file "TirvoSetup.exe", as the launcher's does.
std::string LauncherProblem(const unsigned char* bytes, uint64_t length);

// The warning for a program that only ARM64 Windows runs.
extern const char ARM64_ONLY_WARNING[];

#pragma once
#include <stdint.h>
#include <string>

// What the bytes of a file given to the tool hold, so that a file given in the
// wrong place is named for what it is rather than for the rule it first breaks.

enum FileContent {
  CONTENT_PACKAGE,  // starts with the package's magic
  CONTENT_ZIP,      // starts with a zip record ("PK" and 3 4, 5 6 or 7 8)
  CONTENT_PROGRAM,  // starts with "MZ"
  CONTENT_OTHER,
};

FileContent IdentifyContent(const unsigned char* bytes, uint64_t length);

// Why the launcher cannot start these bytes as a Windows program, as the rest of
// a sentence that names the file ("is a DLL, not a program"), or "" when it can.
// arm64Only is set when the program runs on ARM64 Windows alone.
std::string ProgramProblem(const unsigned char* bytes, uint64_t length, bool& arm64Only);

// Why these bytes are not a Tirvo launcher, as the rest of a sentence that names
// the file, or "" when they are: a Windows program whose version record names the
// product "Tirvo" and the original file "TirvoSetup.exe", as the launcher's does.
std::string LauncherProblem(const unsigned char* bytes, uint64_t length);

// The warning for a program that only ARM64 Windows runs.
extern const char ARM64_ONLY_WARNING[];

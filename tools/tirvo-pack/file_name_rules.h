#pragma once
#include <string>

// The rules tirvo-pack applies to the names it writes: the installer's name inside
// the package, and the entry names of the distribution zip. Names are UTF-8.

enum InstallerNameCheck {
  NAME_OK,
  NAME_EMPTY,
  NAME_TOO_LONG,          // above the package's 400 bytes
  NAME_HAS_NUL,           // the launcher would cut the name at the NUL
  NAME_HAS_CONTROL,       // holds a control character (HoldsControlCharacter)
  NAME_NOT_UTF8,          // the launcher would show U+FFFD in its place
  NAME_NOT_FOR_WINDOWS,   // as the launcher writes it, WindowsNameProblem refuses it
  NAME_NOT_PROGRAM,       // as the launcher writes it, it does not end in .exe
  NAME_TOO_LONG_TO_STAGE, // above INSTALLER_NAME_MAX_UNITS (StagingLengthProblem)
  NAME_WOULD_BE_RENAMED,  // holds one of \ / : * ? " < > |
};

// Checks a name for the package, in the order of the enum. On
// NAME_WOULD_BE_RENAMED, renamed holds the name the launcher will run the
// installer under; otherwise it is left alone.
InstallerNameCheck CheckInstallerName(const std::string& name, std::string& renamed);

// The name with each of the nine characters the launcher replaces turned into '_',
// by the launcher's own rule. The name must not hold a NUL.
std::string ReplaceReservedCharacters(const std::string& name);

// Why name cannot be one component of an entry name in the distribution zip
// (empty, not UTF-8, a control character as HoldsControlCharacter counts them or
// one of the nine reserved characters, "." or ".."), or nullptr when it can.
const char* EntryNameProblem(const std::string& name);

// True when name's part before the first dot, without the spaces that end it, is
// a DOS device name (CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9, and COM or LPT
// followed by a superscript digit, any case): Windows opens the device instead of
// a file of that name, in any folder and whatever the extension, so "nul .x" and
// "COM¹.txt" name devices too.
bool IsWindowsDeviceName(const std::string& name);

// Why Windows cannot create a file of this name (UTF-8) in a folder, or nullptr
// when it can: empty, "." or "..", a control character (HoldsControlCharacter:
// DEL and C1 as well, which Windows would take but no one could type or see), a
// trailing dot or space (which Windows drops), a device name (IsWindowsDeviceName:
// CON, NUL.exe, com1 .txt...), or more than 255 UTF-16 units. The one rule for
// installer names, the launcher's name and the zip's folder.
const char* WindowsNameProblem(const std::string& name);

// The last component of a path: what follows the last '/' (or, on Windows, '\'
// or the drive's ':').
std::string LastPathComponent(const std::string& path);

// True when name ends in ".exe", in any letter case: the extension Windows knows
// a program by. A user, Explorer and the shell take any other file for what its
// extension says, and a name without one for no program at all.
bool NamesProgram(const std::string& name);

// True when name ends in extension (".zip", upper case or lower case ASCII, dot
// included), in any letter case.
bool HasExtension(const std::string& name, const char* extension);

// The refusal of an installer's name that NamesProgram refuses, with the fix
// spelled out: the name shown escaped, and again with ".exe" added.
std::string NotProgramNameProblem(const std::string& name);

// Why the launcher may not start an installer of this name: "" when it fits in
// the longest staging folder below a user's temporary folder (staging_path.h);
// otherwise the rest of a sentence that shows the name, giving its length and the
// bound.
std::string StagingLengthProblem(const std::string& name);

// Why the launcher, given a package whose installer goes by this name (as the
// launcher writes it), cannot start that installer: Windows cannot create the
// name (WindowsNameProblem), it does not end in .exe (NotProgramNameProblem), or
// it is too long to stage (StagingLengthProblem). A sentence that shows the name,
// or "" when the name is sound.
std::string PackagedNameProblem(const std::string& name);

// Why a name cannot stand in the zip as one component of an entry's name that a
// user on Windows extracts (EntryNameProblem, then WindowsNameProblem): nullptr
// when it can.
const char* ZipComponentProblem(const std::string& name);

// Why the launcher cannot go into the distribution zip under this file name, a
// sentence that shows the name, or "" when it can: the name must pass
// ZipComponentProblem and end in .exe, for users start it from Explorer, which
// goes by the extension (a launcher named like the package would also be the
// entry the launcher's zip reader takes).
std::string LauncherNameProblem(const std::string& name);

// What comes before the last component, separator included: "" for a bare name.
std::string FolderPrefix(const std::string& path);

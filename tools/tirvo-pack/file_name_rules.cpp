/*
 * Judges UTF-8 names for installers, zip entries and Windows files, and splits paths into folder
 * and last component. The checks answer with an enum value, with a fixed reason text (nullptr for
 * no objection) or with a whole sentence (empty for no objection), and stop at the first rule that
 * refuses. The broader checks are built from the narrower ones, so a change to WindowsNameProblem
 * reaches CheckInstallerName, PackagedNameProblem, ZipComponentProblem and LauncherNameProblem
 * alike. Nothing is remembered between calls; only the order of the tests inside a function
 * matters.
 */
#include "file_name_rules.h"

#include <string.h>

#include <vector>

#include "install/staging_path.h"
#include "package/package_format.h"
#include "utf8.h"

namespace {

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The most UTF-16 units NTFS and the Windows API allow in one path component.
const size_t WINDOWS_MAX_NAME_UNITS = 255;

const char CONTROL_CHARACTER_PROBLEM[] = "it holds a control character (U+0000 to U+001F, U+007F to U+009F)";

// Changes ASCII letters only, whatever the locale, so the bytes of a multi-byte UTF-8 character
// pass through unaltered.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Where the last component of path starts.
size_t LastComponentStart(const std::string& path) {
#ifdef _WIN32
  // The colon counts as a separator, so in "C:setup.exe" the last component starts at index 2.
  size_t cut = path.find_last_of("/\\:");
#else
  size_t cut = path.find_last_of('/');
#endif
  // A path that ends in a separator gives its own length, which substr accepts and turns into an
  // empty component.
  return cut == std::string::npos ? 0 : cut + 1;
}

}  // namespace

bool IsWindowsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  // For a stem of nothing but spaces the search returns npos, and adding 1 wraps it to 0, so the
  // whole stem is erased.
  stem.erase(stem.find_last_not_of(' ') + 1);
  for (char& c : stem) c = Upper(c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // A stem shorter than three characters cannot match either prefix and leaves here, so substr(3)
  // below never starts past the end.
  if (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0) return false;
  std::string digit = stem.substr(3);
  // "COM10" leaves "10" and "COM0" leaves "0", and neither is a device. A superscript digit takes
  // two bytes in UTF-8, so it is compared as a string.
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xc2\xb9" ||
         digit == "\xc2\xb2" || digit == "\xc2\xb3";  // superscript one, two, three
}

std::string ReplaceReservedCharacters(const std::string& name) {
  // The nine characters are ASCII and never occur inside a multi-byte UTF-8
  // sequence, so widening byte by byte lets the launcher's own rule run on the
  // name unchanged: every other byte passes through untouched.
  std::vector<wchar_t> wide(name.size() + 1, L'\0');
  // Without the cast to unsigned char, a byte such as 0xC3 would be sign-extended where char is
  // signed. The extra element of the vector stays zero and ends the text for SanitizeFileName,
  // which gets no length.
  for (size_t i = 0; i < name.size(); ++i) wide[i] = static_cast<unsigned char>(name[i]);
  SanitizeFileName(wide.data());
  std::string result(name.size(), '\0');
  for (size_t i = 0; i < name.size(); ++i) result[i] = static_cast<char>(wide[i]);
  return result;
}

InstallerNameCheck CheckInstallerName(const std::string& name, std::string& renamed) {
  if (name.empty()) return NAME_EMPTY;
  if (name.size() > PACKAGE_MAX_NAME_BYTES) return NAME_TOO_LONG;
  // A NUL is a control character too, so this test has to come before the next one for
  // NAME_HAS_NUL to be returned.
  if (name.find('\0') != std::string::npos) return NAME_HAS_NUL;
  // The launcher keeps them; Windows refuses some and no one can see the others.
  if (HoldsControlCharacter(name)) return NAME_HAS_CONTROL;
  if (!IsValidUtf8(Bytes(name), name.size())) return NAME_NOT_UTF8;
  // From here on the name is judged as the launcher will write it: "a:b.exe" is tested as
  // "a_b.exe", passes, and comes back as NAME_WOULD_BE_RENAMED.
  std::string sanitised = ReplaceReservedCharacters(name);
  if (WindowsNameProblem(sanitised) != nullptr) return NAME_NOT_FOR_WINDOWS;
  if (!NamesProgram(sanitised)) return NAME_NOT_PROGRAM;
  if (Utf16Length(sanitised) > INSTALLER_NAME_MAX_UNITS) return NAME_TOO_LONG_TO_STAGE;
  if (sanitised != name) {
    renamed = sanitised;
    return NAME_WOULD_BE_RENAMED;
  }
  return NAME_OK;
}

const char* EntryNameProblem(const std::string& name) {
  if (name.empty()) return "it is empty";
  if (!IsValidUtf8(Bytes(name), name.size())) return "it is not valid UTF-8";
  if (name == "." || name == "..") return "it names a folder itself";
  if (HoldsControlCharacter(name)) return CONTROL_CHARACTER_PROBLEM;
  // Any replaced character makes the copy differ, while an underscore already in the name does
  // not. The control character test above has ruled out a NUL, which the replacement must not be
  // given.
  if (ReplaceReservedCharacters(name) != name) return "it holds one of \\ / : * ? \" < > |";
  return nullptr;
}

const char* WindowsNameProblem(const std::string& name) {
  if (name.empty()) return "it is empty";
  if (name == "." || name == "..") return "it names a folder itself";
  if (HoldsControlCharacter(name)) return CONTROL_CHARACTER_PROBLEM;
  // back() needs a name that is not empty, which the first test ensures.
  if (name.back() == '.' || name.back() == ' ') return "it ends in a dot or a space, which Windows drops";
  if (IsWindowsDeviceName(name)) {
    return "it is a device name on Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, COM or LPT and a "
           "superscript digit; with any extension, and spaces before the dot)";
  }
  // Units are counted rather than bytes: 255 letters "é" take 510 bytes but only 255 units, and
  // pass.
  if (Utf16Length(name) > WINDOWS_MAX_NAME_UNITS) return "it is longer than the 255 UTF-16 units Windows allows";
  if (HoldsBidiControl(name)) {
    return "it holds a bidirectional control (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), "
           "which makes Windows show it as another name";
  }
  return nullptr;
}

bool HasExtension(const std::string& name, const char* extension) {
  size_t length = strlen(extension);
  // Keeps the subtraction in the loop from wrapping below zero. A name that is nothing but the
  // extension passes.
  if (name.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (Upper(name[name.size() - length + i]) != Upper(extension[i])) return false;
  }
  return true;
}

bool NamesProgram(const std::string& name) { return HasExtension(name, ".exe"); }

std::string NotProgramNameProblem(const std::string& name) {
  std::string shown = EscapeForTerminal(name);
  return "the installer's name \"" + shown + "\" does not end in .exe, so Windows would not start it as a " +
         "program (add .exe, as in tirvo-pack pack --name \"" + shown + ".exe\")";
}

std::string StagingLengthProblem(const std::string& name) {
  size_t units = Utf16Length(name);
  // The bound itself still fits, the same comparison as in CheckInstallerName.
  if (units <= INSTALLER_NAME_MAX_UNITS) return "";
  return "the installer's name \"" + EscapeForTerminal(name) + "\" is " + std::to_string(units) +
         " UTF-16 units long, and at most " + std::to_string(INSTALLER_NAME_MAX_UNITS) +
         " fit in the launcher's staging folder: Windows starts no program whose path passes 259 units, and a "
         "user's temporary folder can be C:\\Users\\<a name of up to 64 units>\\AppData\\Local\\Temp";
}

std::string PackagedNameProblem(const std::string& name) {
  if (const char* why = WindowsNameProblem(name)) {
    return "the launcher will not be able to write the installer \"" + EscapeForTerminal(name) + "\": " + why;
  }
  if (!NamesProgram(name)) return NotProgramNameProblem(name);
  return StagingLengthProblem(name);
}

const char* ZipComponentProblem(const std::string& name) {
  // The entry rules go first, so a name that breaks both sets is reported with the entry rule's
  // reason.
  const char* why = EntryNameProblem(name);
  return why != nullptr ? why : WindowsNameProblem(name);
}

std::string LauncherNameProblem(const std::string& name) {
  std::string shown = "the launcher's file name \"" + EscapeForTerminal(name) + "\"";
  if (const char* why = ZipComponentProblem(name)) return shown + " cannot be used in the zip: " + why;
  if (!NamesProgram(name)) {
    return shown + " does not end in .exe, so Windows would not start it as a program (rename it, as in "
                   "TirvoSetup.exe)";
  }
  return "";
}

std::string LastPathComponent(const std::string& path) { return path.substr(LastComponentStart(path)); }

// Cuts at the same place as LastPathComponent, so the two results joined give the path again:
// "out/a.zip" splits into "out/" and "a.zip".
std::string FolderPrefix(const std::string& path) { return path.substr(0, LastComponentStart(path)); }

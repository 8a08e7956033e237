#include "file_name_rules.h"

#include <vector>

#include "package/package_format.h"
#include "utf8.h"

namespace {

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The most UTF-16 units NTFS and the Windows API allow in one path component.
const size_t WINDOWS_MAX_NAME_UNITS = 255;

const char CONTROL_CHARACTER_PROBLEM[] = "it holds a control character (U+0000 to U+001F, U+007F to U+009F)";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Where the last component of path starts.
size_t LastComponentStart(const std::string& path) {
#ifdef _WIN32
  size_t cut = path.find_last_of("/\\:");
#else
  size_t cut = path.find_last_of('/');
#endif
  return cut == std::string::npos ? 0 : cut + 1;
}

}  // namespace

bool IsWindowsDeviceName(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  stem.erase(stem.find_last_not_of(' ') + 1);
  for (char& c : stem) c = Upper(c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  if (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0) return false;
  std::string digit = stem.substr(3);
  return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xc2\xb9" ||
         digit == "\xc2\xb2" || digit == "\xc2\xb3";  // superscript one, two, three
}

std::string ReplaceReservedCharacters(const std::string& name) {
  // The nine characters are ASCII and never occur inside a multi-byte UTF-8
  // sequence, so widening byte by byte lets the launcher's own rule run on the
  // name unchanged: every other byte passes through untouched.
  std::vector<wchar_t> wide(name.size() + 1, L'\0');
  for (size_t i = 0; i < name.size(); ++i) wide[i] = static_cast<unsigned char>(name[i]);
  SanitizeFileName(wide.data());
  std::string result(name.size(), '\0');
  for (size_t i = 0; i < name.size(); ++i) result[i] = static_cast<char>(wide[i]);
  return result;
}

InstallerNameCheck CheckInstallerName(const std::string& name, std::string& renamed) {
  if (name.empty()) return NAME_EMPTY;
  if (name.size() > PACKAGE_MAX_NAME_BYTES) return NAME_TOO_LONG;
  if (name.find('\0') != std::string::npos) return NAME_HAS_NUL;
  // The launcher keeps them; Windows refuses some and no one can see the others.
  if (HoldsControlCharacter(name)) return NAME_HAS_CONTROL;
  if (!IsValidUtf8(Bytes(name), name.size())) return NAME_NOT_UTF8;
  std::string sanitised = ReplaceReservedCharacters(name);
  if (WindowsNameProblem(sanitised) != nullptr) return NAME_NOT_FOR_WINDOWS;
  if (!NamesProgram(sanitised)) return NAME_NOT_PROGRAM;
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
  if (ReplaceReservedCharacters(name) != name) return "it holds one of \\ / : * ? \" < > |";
  return nullptr;
}

const char* WindowsNameProblem(const std::string& name) {
  if (name.empty()) return "it is empty";
  if (name == "." || name == "..") return "it names a folder itself";
  if (HoldsControlCharacter(name)) return CONTROL_CHARACTER_PROBLEM;
  if (name.back() == '.' || name.back() == ' ') return "it ends in a dot or a space, which Windows drops";
  if (IsWindowsDeviceName(name)) {
    return "it is a device name on Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, COM or LPT and a "
           "superscript digit; with any extension, and spaces before the dot)";
  }
  if (Utf16Length(name) > WINDOWS_MAX_NAME_UNITS) return "it is longer than the 255 UTF-16 units Windows allows";
  return nullptr;
}

bool NamesProgram(const std::string& name) {
  const char extension[] = ".EXE";
  const size_t extensionLength = sizeof extension - 1;
  if (name.size() < extensionLength) return false;
  for (size_t i = 0; i < extensionLength; ++i) {
    if (Upper(name[name.size() - extensionLength + i]) != extension[i]) return false;
  }
  return true;
}

std::string NotProgramNameProblem(const std::string& name) {
  std::string shown = EscapeForTerminal(name);
  return "the installer's name \"" + shown + "\" does not end in .exe, so Windows would not start it as a " +
         "program (add .exe, as in tirvo-pack pack --name \"" + shown + ".exe\")";
}

std::string LastPathComponent(const std::string& path) { return path.substr(LastComponentStart(path)); }

std::string FolderPrefix(const std::string& path) { return path.substr(0, LastComponentStart(path)); }

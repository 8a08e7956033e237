#include "file_name_rules.h"

#include <vector>

#include "package/package_format.h"
#include "utf8.h"

namespace {

const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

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
  // The launcher keeps them, but Windows cannot create the file: every run would
  // end with the write failure.
  for (unsigned char byte : name) {
    if (byte < 0x20) return NAME_HAS_CONTROL;
  }
  if (!IsValidUtf8(Bytes(name), name.size())) return NAME_NOT_UTF8;
  std::string sanitised = ReplaceReservedCharacters(name);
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
  for (unsigned char byte : name) {
    if (byte < 0x20 || byte == 0x7F) return "it holds a control character";
  }
  if (ReplaceReservedCharacters(name) != name) return "it holds one of \\ / : * ? \" < > |";
  return nullptr;
}

std::string LastPathComponent(const std::string& path) {
#ifdef _WIN32
  size_t cut = path.find_last_of("/\\");
#else
  size_t cut = path.find_last_of('/');
#endif
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

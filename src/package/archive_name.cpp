#include "package/locate_package.h"

namespace {

const size_t ARCHIVE_FOLDER_MIN_UNITS = 10;
const size_t AFFIX_UNITS = 4;

wchar_t FoldAscii(wchar_t unit) { return unit >= L'A' && unit <= L'Z' ? unit - L'A' + L'a' : unit; }

// Compares AFFIX_UNITS units with a lower-case ASCII affix, ASCII case folded.
bool MatchesAffix(const wchar_t* text, const wchar_t* lowerAffix) {
  for (size_t i = 0; i < AFFIX_UNITS; ++i) {
    if (FoldAscii(text[i]) != lowerAffix[i]) return false;
  }
  return true;
}

}  // namespace

bool ArchiveNameFromFolder(const wchar_t* programFolder, PathBuffer& archiveName) {
  const wchar_t* component = programFolder;
  size_t length = 0;
  const wchar_t* underscore = nullptr;
  for (const wchar_t* unit = programFolder; *unit != L'\0'; ++unit) {
    if (*unit == L'\\') component = unit + 1;
  }
  for (const wchar_t* unit = component; *unit != L'\0'; ++unit, ++length) {
    if (*unit == L'_' && underscore == nullptr) underscore = unit;
  }
  // The length is checked before either affix is read, so neither reads past the end.
  if (length < ARCHIVE_FOLDER_MIN_UNITS || underscore == nullptr) return false;
  if (!MatchesAffix(component, L"temp") || !MatchesAffix(component + length - AFFIX_UNITS, L".zip")) {
    return false;
  }
  CopyPath(archiveName, underscore + 1);
  return true;
}

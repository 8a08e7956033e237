#include "package/locate_package.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "package/package_format.h"
#include "package/whole_file.h"
#include "package/zip_reader.h"

// The known folders where the shell's zip is looked for, in this order.
const KNOWNFOLDERID* const ZIP_SEARCH_FOLDERS[] = {
    &FOLDERID_Downloads,
    &FOLDERID_Desktop,
    &FOLDERID_Documents,
    &FOLDERID_Profile,
};

namespace {

// The archive path in one known folder; false when the folder's path is unknown.
bool BuildArchivePath(const KNOWNFOLDERID& folder, const PathBuffer& archiveName, PathBuffer& archivePath) {
  ZeroMemory(archivePath.text, sizeof archivePath.text);
  wchar_t* folderPath = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(folder, 0, nullptr, &folderPath))) {
    CopyPath(archivePath, folderPath);
    AppendPath(archivePath, L"\\");
    AppendPath(archivePath, archiveName.text);
  }
  // The shell may hand back a string even when the call failed.
  CoTaskMemFree(folderPath);
  return archivePath.text[0] != L'\0';
}

bool FindPackageInArchive(const PathBuffer& archivePath, ByteBuffer& package) {
  ByteBuffer archive = {nullptr, 0};
  if (!ReadWholeFile(archivePath.text, archive)) return false;
  bool found = FindPackageInZip(archive, package);
  ReleaseBuffer(archive);
  return found;
}

}  // namespace

bool LocatePackage(ByteBuffer& package) {
  PathBuffer programPath;
  // A path that fills the buffer was cut: its folder would be some other folder.
  DWORD units = GetModuleFileNameW(nullptr, programPath.text, PATH_BUFFER_UNITS);
  if (units == 0 || units >= PATH_BUFFER_UNITS) return false;

  PathBuffer folder;
  CopyPath(folder, programPath.text);
  CutAtLastBackslash(folder);

  PathBuffer packagePath;
  CopyPath(packagePath, folder.text);
  AppendPath(packagePath, L"\\");
  AppendPath(packagePath, PACKAGE_FILE_NAME);
  // A readable package beside the program is always the one used, sound or not.
  if (ReadWholeFile(packagePath.text, package)) return true;

  PathBuffer archiveName;
  if (!ArchiveNameFromFolder(folder.text, archiveName)) return false;

  for (const KNOWNFOLDERID* knownFolder : ZIP_SEARCH_FOLDERS) {
    PathBuffer archivePath;
    if (!BuildArchivePath(*knownFolder, archiveName, archivePath)) continue;
    if (FindPackageInArchive(archivePath, package)) return true;
  }
  return false;
}

#pragma once
#include <windows.h>

// What became of one attempt to make a private folder.
enum PrivateFolderResult {
  PRIVATE_FOLDER_MADE,    // made anew, and held
  PRIVATE_FOLDER_TAKEN,   // the name exists (or was replaced by a link as it was
                          // made): left as it is, another name is to be tried
  PRIVATE_FOLDER_FAILED,  // anything else; nothing was left behind
};

// Makes path as a new folder whose DACL is protected (nothing inherited from its
// parent) and grants full control, to the folder and everything made in it, to the
// user running the launcher, SYSTEM and Administrators alone; then opens it without
// FILE_SHARE_DELETE, so that while held is open it can be neither renamed nor
// removed. An existing name is never opened or changed. MADE: held is the open
// folder, to be closed by the caller before it removes the folder. Otherwise held is
// null.
PrivateFolderResult MakePrivateFolder(const wchar_t* path, HANDLE& held);

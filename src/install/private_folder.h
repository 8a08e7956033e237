#pragma once
#include <windows.h>

// What became of one attempt to make a private folder.
enum PrivateFolderResult {
  PRIVATE_FOLDER_MADE,    // made anew, and held
  PRIVATE_FOLDER_TAKEN,   // the name exists (or was replaced by a link as it was
                          // made): left as it is, another name is to be tried
  PRIVATE_FOLDER_FAILED,  // anything else; nothing was left behind
};

// The ACL's header and three access-allowed entries of the largest SIDs.
const DWORD PRIVATE_ACL_BYTES = sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE);

// A private folder's security descriptor and the ACL and SIDs it points into.
struct PrivateSecurity {
  SECURITY_DESCRIPTOR descriptor;
  // DWORD-aligned, as an ACL and SIDs must be.
  DWORD acl[PRIVATE_ACL_BYTES / sizeof(DWORD) + 1];
  DWORD user[(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE) / sizeof(DWORD) + 1];
  DWORD system[SECURITY_MAX_SID_SIZE / sizeof(DWORD)];
  DWORD administrators[SECURITY_MAX_SID_SIZE / sizeof(DWORD)];
};

// Fills security with the descriptor MakePrivateFolder makes its folder with: a
// protected DACL of three entries, FILE_ALL_ACCESS inherited by files and folders
// below, for the user the process runs as, SYSTEM and Administrators. Wine keeps
// neither the protection nor the inheritance on disk, so only the descriptor
// itself shows them.
bool MakePrivateSecurity(PrivateSecurity& security);

// Makes path as a new folder whose DACL is protected (nothing inherited from its
// parent) and grants full control, to the folder and everything made in it, to the
// user running the launcher, SYSTEM and Administrators alone; then opens it without
// FILE_SHARE_DELETE, so that while held is open it can be neither renamed nor
// removed. An existing name is never opened or changed. MADE: held is the open
// folder, to be closed by the caller before it removes the folder. Otherwise held is
// null.
PrivateFolderResult MakePrivateFolder(const wchar_t* path, HANDLE& held);

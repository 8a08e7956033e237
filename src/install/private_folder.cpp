#include "install/private_folder.h"

namespace {

const DWORD INHERITED_BY_CONTENTS = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// The user the launcher runs as; when elevated, still the user, not the group that
// owns what an administrator makes.
bool ReadTokenUser(DWORD* buffer, DWORD bytes) {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD needed = 0;
  bool read = GetTokenInformation(token, TokenUser, buffer, bytes, &needed) != 0;
  CloseHandle(token);
  return read;
}

bool WellKnownSid(WELL_KNOWN_SID_TYPE type, DWORD* sid) {
  DWORD bytes = SECURITY_MAX_SID_SIZE;
  return CreateWellKnownSid(type, nullptr, sid, &bytes) != 0;
}

// The folder itself, not what a link at its name leads to.
HANDLE OpenFolder(const wchar_t* path) {
  HANDLE folder = CreateFileW(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return folder == INVALID_HANDLE_VALUE ? nullptr : folder;
}

// Windows opens a link at path as the link itself, which the handle then shows;
// Wine opens what it leads to, and only the name's own attributes show the link.
bool IsPlainFolder(HANDLE folder, const wchar_t* path) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(folder, &information)) return false;
  DWORD attributes = information.dwFileAttributes;
  DWORD named = GetFileAttributesW(path);
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && named != INVALID_FILE_ATTRIBUTES &&
         ((attributes | named) & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

bool MakePrivateSecurity(PrivateSecurity& security) {
  if (!ReadTokenUser(security.user, sizeof(security.user))) return false;
  PSID user = reinterpret_cast<TOKEN_USER*>(security.user)->User.Sid;
  if (!WellKnownSid(WinLocalSystemSid, security.system)) return false;
  if (!WellKnownSid(WinBuiltinAdministratorsSid, security.administrators)) return false;
  ACL* acl = reinterpret_cast<ACL*>(security.acl);
  return InitializeAcl(acl, sizeof(security.acl), ACL_REVISION) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, INHERITED_BY_CONTENTS, FILE_ALL_ACCESS, user) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, INHERITED_BY_CONTENTS, FILE_ALL_ACCESS, security.system) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, INHERITED_BY_CONTENTS, FILE_ALL_ACCESS,
                               security.administrators) &&
         InitializeSecurityDescriptor(&security.descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&security.descriptor, TRUE, acl, FALSE) &&
         // Protected: the temporary folder's own entries (under C:\Windows\Temp,
         // every user's right to add) do not flow in.
         SetSecurityDescriptorControl(&security.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

PrivateFolderResult MakePrivateFolder(const wchar_t* path, HANDLE& held) {
  held = nullptr;
  PrivateSecurity security;
  // Never made with the default security, which the temporary folder decides.
  if (!MakePrivateSecurity(security)) return PRIVATE_FOLDER_FAILED;
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), &security.descriptor, FALSE};
  if (!CreateDirectoryW(path, &attributes)) {
    return GetLastError() == ERROR_ALREADY_EXISTS ? PRIVATE_FOLDER_TAKEN : PRIVATE_FOLDER_FAILED;
  }
  // Between the making and the opening, only someone with the rights of this user
  // can have put something else at the name; whatever it is, it is not used.
  held = OpenFolder(path);
  if (held != nullptr && IsPlainFolder(held, path)) return PRIVATE_FOLDER_MADE;
  if (held == nullptr) {
    RemoveDirectoryW(path);
    return PRIVATE_FOLDER_FAILED;
  }
  CloseHandle(held);
  held = nullptr;
  return PRIVATE_FOLDER_TAKEN;
}

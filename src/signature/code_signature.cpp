#include "signature/code_signature.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "dll_loading/system_function.h"
#include "package/certificate_table.h"
#include "package/pe_signature.h"

namespace {

typedef LONG(WINAPI* WinVerifyTrustFunction)(HWND, GUID*, LPVOID);
typedef CRYPT_PROVIDER_DATA*(WINAPI* ProviderDataFunction)(HANDLE);
typedef CRYPT_PROVIDER_SGNR*(WINAPI* ProviderSignerFunction)(CRYPT_PROVIDER_DATA*, DWORD, BOOL, DWORD);
typedef CRYPT_PROVIDER_CERT*(WINAPI* ProviderCertificateFunction)(CRYPT_PROVIDER_SGNR*, DWORD);
typedef BOOL(WINAPI* HashCertificateFunction)(LPCWSTR, DWORD, void*, const BYTE*, DWORD, BYTE*, DWORD*);

// Taken by hand rather than imported: an import, even a delay import bound at
// start-up, would load both libraries into every run of an unsigned launcher too.
struct TrustFunctions {
  bool loaded;
  DWORD loadError;
  WinVerifyTrustFunction winVerifyTrust;
  ProviderDataFunction providerData;
  ProviderSignerFunction providerSigner;
  ProviderCertificateFunction providerCertificate;
  HashCertificateFunction hashCertificate;
};
TrustFunctions g_trust = {};

// Loads both libraries from System32 once; 0, or the loader's error.
DWORD LoadTrustFunctions() {
  if (g_trust.loaded) return g_trust.loadError;
  g_trust.loaded = true;
  HMODULE wintrust = LoadLibraryExW(L"wintrust.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  HMODULE crypt32 = LoadLibraryExW(L"crypt32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  bool found = wintrust != nullptr && crypt32 != nullptr &&
               FindSystemFunction(wintrust, "WinVerifyTrust", g_trust.winVerifyTrust) &&
               FindSystemFunction(wintrust, "WTHelperProvDataFromStateData", g_trust.providerData) &&
               FindSystemFunction(wintrust, "WTHelperGetProvSignerFromChain", g_trust.providerSigner) &&
               FindSystemFunction(wintrust, "WTHelperGetProvCertFromChain", g_trust.providerCertificate) &&
               FindSystemFunction(crypt32, "CryptHashCertificate2", g_trust.hashCertificate);
  if (!found) {
    DWORD error = GetLastError();
    // Whatever the loader said, the run must not go on as if verified.
    g_trust.loadError = error != ERROR_SUCCESS ? error : ERROR_PROC_NOT_FOUND;
  }
  return g_trust.loadError;
}

// The signer's certificate from the state of a verification that has passed.
bool HashSigner(HANDLE state, uint8_t* hash) {
  CRYPT_PROVIDER_DATA* provider = g_trust.providerData(state);
  CRYPT_PROVIDER_SGNR* signer = provider ? g_trust.providerSigner(provider, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* certificate = signer ? g_trust.providerCertificate(signer, 0) : nullptr;
  if (certificate == nullptr || certificate->pCert == nullptr) return false;
  DWORD hashBytes = SIGNER_HASH_BYTES;
  return g_trust.hashCertificate(BCRYPT_SHA256_ALGORITHM, 0, nullptr, certificate->pCert->pbCertEncoded,
                                 certificate->pCert->cbCertEncoded, hash, &hashBytes) &&
         hashBytes == SIGNER_HASH_BYTES;
}

uint32_t ErrorCode(DWORD error) { return static_cast<uint32_t>(HRESULT_FROM_WIN32(error)); }

// 0 when the held file's certificate table is its signature alone, else the code
// of the refusal. Only the pages of the headers and of the table are read.
uint32_t CertificateTableCode(HANDLE file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return ErrorCode(GetLastError());
  if (size.QuadPart == 0) return static_cast<uint32_t>(TRUST_E_NOSIGNATURE);  // nothing to map
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return ErrorCode(GetLastError());
  const unsigned char* bytes = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  uint32_t code = bytes == nullptr ? ErrorCode(GetLastError()) : 0;
  if (bytes != nullptr) {
    const unsigned char* pkcs7 = nullptr;
    uint32_t pkcs7Length = 0;
    if (CheckCertificateTable(bytes, static_cast<uint64_t>(size.QuadPart), pkcs7, pkcs7Length) !=
        TABLE_SIGNATURE_ONLY) {
      code = static_cast<uint32_t>(TRUST_E_NOSIGNATURE);
    }
    UnmapViewOfFile(bytes);
  }
  CloseHandle(mapping);
  return code;
}

}  // namespace

bool LauncherIsSigned() {
  const unsigned char* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const IMAGE_NT_HEADERS* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  SecurityDirectory directory;
  return ReadSecurityDirectory(image, headers->OptionalHeader.SizeOfHeaders, directory) && directory.size != 0;
}

void CheckSignature(const wchar_t* path, HANDLE file, SignatureCheck& check) {
  check.hasSigner = false;
  DWORD loadError = LoadTrustFunctions();
  if (loadError != ERROR_SUCCESS) {
    check.result = static_cast<uint32_t>(HRESULT_FROM_WIN32(loadError));
    return;
  }
  WINTRUST_FILE_INFO fileInfo = {};
  fileInfo.cbStruct = sizeof(fileInfo);
  fileInfo.pcwszFilePath = path;
  fileInfo.hFile = file;
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  // Nothing may reach the network: a launcher offline, or behind a slow proxy, must
  // answer at once.
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  HWND noUser = static_cast<HWND>(INVALID_HANDLE_VALUE);
  check.result = static_cast<uint32_t>(g_trust.winVerifyTrust(noUser, &action, &data));
  if (SignatureIntact(check.result)) check.hasSigner = HashSigner(data.hWVTStateData, check.signerHash);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  g_trust.winVerifyTrust(noUser, &action, &data);
}

void CheckSignatureAlone(const wchar_t* path, HANDLE file, SignatureCheck& check) {
  check.hasSigner = false;
  check.result = CertificateTableCode(file);
  if (check.result == 0) CheckSignature(path, file, check);
}

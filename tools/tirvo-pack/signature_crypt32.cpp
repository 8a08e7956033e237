// Authenticode verified by the launcher's own verifier (WinVerifyTrust, called as
// the launcher calls it), on a copy of the image in the temporary folder: it
// verifies files, not bytes in memory. crypt32 is bound late, after the tool has
// narrowed its DLL search (see main.cpp); the verifier loads wintrust itself.
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <string.h>
#include <vector>

#include "signature/code_signature.h"
#include "signature.h"

namespace {

std::string CommonName(PCCERT_CONTEXT certificate) {
  void* commonNameOid = const_cast<char*>(szOID_COMMON_NAME);
  DWORD units = CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, commonNameOid, nullptr, 0);
  std::vector<wchar_t> name(units > 0 ? units : 1, L'\0');
  CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, commonNameOid, name.data(), DWORD(name.size()));
  int bytes = WideCharToMultiByte(CP_UTF8, 0, name.data(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return "";
  std::string utf8(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, name.data(), -1, &utf8[0], bytes, nullptr, nullptr);
  utf8.resize(bytes - 1);
  return utf8;
}

// The common name of the certificate in the message whose SHA-256 is hash: the
// signer the verifier found, whichever of several alike certificates it is.
std::string SignerName(const unsigned char* der, uint32_t length, const uint8_t* hash) {
  CRYPT_DATA_BLOB blob = {length, const_cast<BYTE*>(der)};
  HCERTSTORE store = nullptr;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, nullptr, nullptr)) {
    return "";
  }
  std::string name;
  PCCERT_CONTEXT certificate = nullptr;
  while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
    BYTE candidate[SIGNER_HASH_BYTES];
    DWORD candidateLength = SIGNER_HASH_BYTES;
    if (CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, certificate->pbCertEncoded,
                              certificate->cbCertEncoded, candidate, &candidateLength) &&
        candidateLength == SIGNER_HASH_BYTES && memcmp(candidate, hash, SIGNER_HASH_BYTES) == 0) {
      name = CommonName(certificate);
      CertFreeCertificateContext(certificate);
      break;
    }
  }
  CertCloseStore(store, 0);
  return name;
}

uint32_t ErrorCode(DWORD error) { return static_cast<uint32_t>(HRESULT_FROM_WIN32(error)); }

// Writes bytes to a new file in the temporary folder; its name goes to path.
bool WriteTemporaryCopy(const unsigned char* bytes, uint64_t length, wchar_t (&path)[MAX_PATH], uint32_t& code) {
  wchar_t folder[MAX_PATH];
  DWORD units = GetTempPathW(MAX_PATH, folder);
  if (units == 0 || units >= MAX_PATH || GetTempFileNameW(folder, L"tvp", 0, path) == 0) {
    code = ErrorCode(units >= MAX_PATH ? ERROR_INSUFFICIENT_BUFFER : GetLastError());
    return false;
  }
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  bool written = file != INVALID_HANDLE_VALUE;
  for (uint64_t at = 0; written && at < length;) {
    DWORD chunk = length - at > 0x10000000 ? 0x10000000 : DWORD(length - at);
    DWORD done = 0;
    written = WriteFile(file, bytes + at, chunk, &done, nullptr) && done == chunk;
    at += done;
  }
  code = written ? 0 : ErrorCode(GetLastError());
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!written) DeleteFileW(path);
  return written;
}

}  // namespace

void VerifySignedImage(const unsigned char* image, uint64_t length, const unsigned char* pkcs7,
                       uint32_t pkcs7Length, SignatureVerdict& verdict) {
  verdict.check.hasSigner = false;
  wchar_t path[MAX_PATH];
  if (!WriteTemporaryCopy(image, length, path, verdict.check.result)) {
    verdict.problem = "the copy to verify cannot be written to the temporary folder";
    return;
  }
  // Held as the launcher holds the staged installer.
  HANDLE held = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    verdict.check.result = ErrorCode(GetLastError());
    verdict.problem = "the copy to verify cannot be opened";
  } else {
    CheckSignatureAlone(path, held, verdict.check);
    CloseHandle(held);
  }
  DeleteFileW(path);
  if (verdict.check.hasSigner) {
    verdict.commonName = SignerName(pkcs7, pkcs7Length, verdict.check.signerHash);
    verdict.certificateSha256 = LowercaseHex(verdict.check.signerHash, SIGNER_HASH_BYTES);
  }
}

// The signer of a PKCS#7 SignedData, with Windows's crypt32 (bound late, after the
// tool has narrowed its DLL search: see main.cpp).
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>

#include <vector>

#include "signature.h"

namespace {

const DWORD ENCODING = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
const DWORD SHA256_BYTES = 32;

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

// The first signer's certificate, as the message's own store holds it.
PCCERT_CONTEXT FirstSignerCertificate(HCRYPTMSG message, HCERTSTORE store) {
  DWORD size = 0;
  if (!CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) || size == 0) return nullptr;
  std::vector<BYTE> info(size);
  if (!CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, info.data(), &size)) return nullptr;
  const CMSG_SIGNER_INFO* signerInfo = reinterpret_cast<const CMSG_SIGNER_INFO*>(info.data());
  CERT_INFO wanted = {};
  wanted.Issuer = signerInfo->Issuer;
  wanted.SerialNumber = signerInfo->SerialNumber;
  return CertFindCertificateInStore(store, ENCODING, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
}

}  // namespace

bool ReadPkcs7Signer(const unsigned char* der, uint32_t length, Signer& signer) {
  CRYPT_DATA_BLOB blob = {length, const_cast<BYTE*>(der)};
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                        CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &store, &message, nullptr)) {
    signer.problem = "the signature block is not a PKCS#7 SignedData structure";
    return false;
  }
  PCCERT_CONTEXT certificate = FirstSignerCertificate(message, store);
  BYTE hash[SHA256_BYTES];
  DWORD hashLength = SHA256_BYTES;
  bool found = certificate != nullptr &&
               CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, certificate->pbCertEncoded,
                                     certificate->cbCertEncoded, hash, &hashLength) &&
               hashLength == SHA256_BYTES;
  if (found) {
    signer.state = SIGNER_KNOWN;
    signer.commonName = CommonName(certificate);
    signer.certificateSha256 = LowercaseHex(hash, hashLength);
  } else {
    signer.problem = "the signature does not hold its signer's certificate";
  }
  if (certificate != nullptr) CertFreeCertificateContext(certificate);
  CertCloseStore(store, 0);
  CryptMsgClose(message);
  return found;
}

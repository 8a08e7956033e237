#include "signature.h"

#include "package/pe_signature.h"
#include "utf8.h"

Signer ReadSigner(const unsigned char* image, uint64_t length) {
  Signer signer = {SIGNER_NONE, "", "", ""};
  const unsigned char* pkcs7 = nullptr;
  uint32_t pkcs7Length = 0;
  switch (FindPeSignature(image, length, pkcs7, pkcs7Length)) {
    case PE_NOT_SIGNED:
      return signer;
    case PE_SIGNATURE_MALFORMED:
      signer.state = SIGNER_UNREADABLE;
      signer.problem = "the security directory does not hold a PKCS#7 signature inside the file";
      return signer;
    case PE_SIGNED:
      break;
  }
  if (!ReadPkcs7Signer(pkcs7, pkcs7Length, signer)) signer.state = SIGNER_UNREADABLE;
  return signer;
}

bool SameSigner(const Signer& a, const Signer& b) {
  return a.state == SIGNER_KNOWN && b.state == SIGNER_KNOWN && a.certificateSha256 == b.certificateSha256;
}

std::string DescribeSigner(const Signer& signer) {
  std::string name = signer.commonName.empty() ? "(no common name)" : EscapeForTerminal(signer.commonName);
  return name + ", certificate SHA-256 " + signer.certificateSha256;
}

std::string LowercaseHex(const unsigned char* bytes, size_t length) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < length; ++i) {
    hex += DIGITS[bytes[i] >> 4];
    hex += DIGITS[bytes[i] & 15];
  }
  return hex;
}

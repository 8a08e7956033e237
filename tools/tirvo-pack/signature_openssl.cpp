// The signer of a PKCS#7 SignedData, with OpenSSL's libcrypto.
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "signature.h"

namespace {

// The certificate's first common name, UTF-8; empty when it has none.
std::string CommonName(X509* certificate) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return "";
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
  std::string name = length >= 0 ? std::string(reinterpret_cast<char*>(utf8), length) : "";
  OPENSSL_free(utf8);
  return name;
}

}  // namespace

bool ReadPkcs7Signer(const unsigned char* der, uint32_t length, Signer& signer) {
  const unsigned char* cursor = der;
  PKCS7* message = d2i_PKCS7(nullptr, &cursor, length);
  if (message == nullptr || !PKCS7_type_is_signed(message)) {
    signer.problem = "the signature block is not a PKCS#7 SignedData structure";
    PKCS7_free(message);
    return false;
  }
  // The signers' certificates as the message itself holds them, found by issuer and
  // serial number; nothing is verified.
  STACK_OF(X509)* signers = PKCS7_get0_signers(message, nullptr, 0);
  bool found = signers != nullptr && sk_X509_num(signers) > 0;
  if (found) {
    X509* certificate = sk_X509_value(signers, 0);
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    found = X509_digest(certificate, EVP_sha256(), hash, &hashLength) == 1;
    if (found) {
      signer.state = SIGNER_KNOWN;
      signer.commonName = CommonName(certificate);
      signer.certificateSha256 = LowercaseHex(hash, hashLength);
    }
  }
  if (!found) signer.problem = "the signature does not hold its signer's certificate";
  sk_X509_free(signers);
  PKCS7_free(message);
  return found;
}

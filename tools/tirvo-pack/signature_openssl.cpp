// Authenticode verified with OpenSSL's libcrypto, as the launcher's verifier judges
// it: the signature must be made by the key of the certificate that counts as the
// signer, and the digest it signs must be the image's. Chain and time are not
// judged: the launcher takes complaints about them as intact.
#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <string.h>

#include <string>

#include "package/certificate_table.h"
#include "signature.h"

// The signed content of an Authenticode signature (SpcIndirectDataContent), of
// which only the digest is used.
struct SpcAttributeTypeAndOptionalValue {
  ASN1_OBJECT* type;
  ASN1_TYPE* value;
};
struct SpcIndirectDataContent {
  SpcAttributeTypeAndOptionalValue* data;
  X509_SIG* messageDigest;  // a DigestInfo
};

ASN1_SEQUENCE(SpcAttributeTypeAndOptionalValue) = {
    ASN1_SIMPLE(SpcAttributeTypeAndOptionalValue, type, ASN1_OBJECT),
    ASN1_OPT(SpcAttributeTypeAndOptionalValue, value, ASN1_ANY),
} ASN1_SEQUENCE_END(SpcAttributeTypeAndOptionalValue)

ASN1_SEQUENCE(SpcIndirectDataContent) = {
    ASN1_SIMPLE(SpcIndirectDataContent, data, SpcAttributeTypeAndOptionalValue),
    ASN1_SIMPLE(SpcIndirectDataContent, messageDigest, X509_SIG),
} ASN1_SEQUENCE_END(SpcIndirectDataContent)

namespace {

const char SPC_INDIRECT_DATA_OID[] = "1.3.6.1.4.1.311.2.1.4";
const uint32_t CODE_UNSUPPORTED_DIGEST = 0x80090008;  // NTE_BAD_ALGID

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

// The DER of the SpcIndirectDataContent the message signs, or null when it signs
// anything else.
const ASN1_STRING* IndirectData(PKCS7* message) {
  PKCS7* contents = message->d.sign->contents;
  ASN1_OBJECT* wanted = OBJ_txt2obj(SPC_INDIRECT_DATA_OID, 1);
  bool indirect = wanted != nullptr && contents != nullptr && contents->type != nullptr &&
                  OBJ_cmp(contents->type, wanted) == 0 && contents->d.other != nullptr &&
                  contents->d.other->type == V_ASN1_SEQUENCE;
  ASN1_OBJECT_free(wanted);
  return indirect ? contents->d.other->value.sequence : nullptr;
}

// Why no certificate can count as the signer, when the signer info itself says:
// the launcher's verifier refuses these before it looks for a key. "" otherwise.
std::string SignerInfoProblem(PKCS7* message) {
  STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(message);
  int count = signers != nullptr ? sk_PKCS7_SIGNER_INFO_num(signers) : 0;
  if (count != 1) {
    return "the signature holds " + std::to_string(count) + " signer infos, where Authenticode has exactly one";
  }
  // Without them nothing ties the signature to the signed content's type and digest.
  STACK_OF(X509_ATTRIBUTE)* attributes = PKCS7_get_signed_attributes(sk_PKCS7_SIGNER_INFO_value(signers, 0));
  if (attributes == nullptr || sk_X509_ATTRIBUTE_num(attributes) == 0) {
    return "the signature has no authenticated attributes, which Authenticode requires";
  }
  return "";
}

// The certificate in the message whose key made the one signer's signature over
// content, or null. Every certificate with the signer's issuer and serial number
// is tried: anyone can add a certificate that names another's issuer and serial.
// digestMismatch is set when the digest the signed attributes hold is not the
// content's, which no key can mend.
X509* VerifiedSigner(PKCS7* message, const unsigned char* content, long contentLength, bool& digestMismatch) {
  digestMismatch = false;
  STACK_OF(X509)* certificates = message->d.sign->cert;
  if (certificates == nullptr) return nullptr;
  PKCS7_ISSUER_AND_SERIAL* wanted = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(message), 0)->issuer_and_serial;
  for (int i = 0; i < sk_X509_num(certificates); ++i) {
    X509* candidate = sk_X509_value(certificates, i);
    if (X509_NAME_cmp(X509_get_issuer_name(candidate), wanted->issuer) != 0 ||
        ASN1_INTEGER_cmp(X509_get0_serialNumber(candidate), wanted->serial) != 0) {
      continue;
    }
    STACK_OF(X509)* only = sk_X509_new_null();
    // PKCS7_verify copies a memory BIO into one of its own, which it leaks when the
    // message names a digest it cannot set up; behind a buffering BIO it reads ours.
    BIO* memory = BIO_new_mem_buf(content, int(contentLength));
    BIO* data = memory != nullptr ? BIO_push(BIO_new(BIO_f_buffer()), memory) : nullptr;
    ERR_clear_error();
    bool verified = only != nullptr && data != nullptr && sk_X509_push(only, candidate) > 0 &&
                    PKCS7_verify(message, only, nullptr, data, nullptr, PKCS7_NOVERIFY | PKCS7_NOINTERN) == 1;
    // PKCS7_verify adds its own signature failure after the digest's.
    for (unsigned long error; !verified && (error = ERR_get_error()) != 0;) {
      if (ERR_GET_LIB(error) == ERR_LIB_PKCS7 && ERR_GET_REASON(error) == PKCS7_R_DIGEST_FAILURE) digestMismatch = true;
    }
    BIO_free_all(data != nullptr ? data : memory);
    sk_X509_free(only);
    if (verified) return candidate;
  }
  return nullptr;
}

// Compares the digest the signature holds with the image's own; 0 when equal,
// else the launcher's code.
uint32_t DigestCode(const unsigned char* image, uint64_t length, const ASN1_STRING* indirect,
                    std::string& problem) {
  const unsigned char* cursor = ASN1_STRING_get0_data(indirect);
  SpcIndirectDataContent* content = reinterpret_cast<SpcIndirectDataContent*>(
      ASN1_item_d2i(nullptr, &cursor, ASN1_STRING_length(indirect), ASN1_ITEM_rptr(SpcIndirectDataContent)));
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* signedDigest = nullptr;
  if (content != nullptr) X509_SIG_get0(content->messageDigest, &algorithm, &signedDigest);
  const EVP_MD* type = algorithm != nullptr ? EVP_get_digestbyobj(algorithm->algorithm) : nullptr;
  ByteRange ranges[SIGNED_RANGE_COUNT];
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  EVP_MD_CTX* context = type != nullptr ? EVP_MD_CTX_new() : nullptr;
  bool hashed = context != nullptr && SignedRanges(image, length, ranges) && EVP_DigestInit_ex(context, type, nullptr);
  for (const ByteRange& range : ranges) {
    hashed = hashed && EVP_DigestUpdate(context, image + range.offset, range.length);
  }
  hashed = hashed && EVP_DigestFinal_ex(context, digest, &digestLength);
  EVP_MD_CTX_free(context);
  uint32_t code = 0;
  if (!hashed) {
    problem = "the signature's digest is of a kind the launcher cannot check";
    code = CODE_UNSUPPORTED_DIGEST;
  } else if (unsigned(ASN1_STRING_length(signedDigest)) != digestLength ||
             memcmp(ASN1_STRING_get0_data(signedDigest), digest, digestLength) != 0) {
    problem = "changed after signing";
    code = CODE_BAD_DIGEST;
  }
  ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(content), ASN1_ITEM_rptr(SpcIndirectDataContent));
  return code;
}

}  // namespace

void VerifySignedImage(const unsigned char* image, uint64_t length, const unsigned char* pkcs7,
                       uint32_t pkcs7Length, SignatureVerdict& verdict) {
  const unsigned char* cursor = pkcs7;
  PKCS7* message = d2i_PKCS7(nullptr, &cursor, pkcs7Length);
  const ASN1_STRING* indirect = message != nullptr && PKCS7_type_is_signed(message) ? IndirectData(message) : nullptr;
  // The signed bytes are the content of the SEQUENCE, without its tag and length.
  const unsigned char* content = indirect != nullptr ? ASN1_STRING_get0_data(indirect) : nullptr;
  long contentLength = 0;
  int tag = 0, tagClass = 0;
  bool parsed = content != nullptr &&
                !(ASN1_get_object(&content, &contentLength, &tag, &tagClass, ASN1_STRING_length(indirect)) & 0x80) &&
                tag == V_ASN1_SEQUENCE;
  std::string signerInfoProblem = parsed ? SignerInfoProblem(message) : "";
  bool digestMismatch = false;
  X509* signer = parsed && signerInfoProblem.empty() ? VerifiedSigner(message, content, contentLength, digestMismatch)
                                                     : nullptr;
  if (!parsed) {
    verdict.check.result = CODE_BAD_SIGNATURE;
    verdict.problem = "the signature is not an Authenticode PKCS#7 message";
  } else if (!signerInfoProblem.empty()) {
    verdict.check.result = CODE_BAD_SIGNATURE;
    verdict.problem = signerInfoProblem;
  } else if (digestMismatch) {
    verdict.check.result = CODE_BAD_SIGNATURE;
    verdict.problem = "the signed digest does not match the signed content (its messageDigest attribute)";
  } else if (signer == nullptr) {
    verdict.check.result = CODE_BAD_SIGNATURE;
    verdict.problem = "no certificate in the signature has the key that made it";
  } else {
    verdict.check.result = DigestCode(image, length, indirect, verdict.problem);
  }
  unsigned int hashLength = 0;
  if (verdict.check.result == 0 && X509_digest(signer, EVP_sha256(), verdict.check.signerHash, &hashLength) == 1 &&
      hashLength == SIGNER_HASH_BYTES) {
    verdict.check.hasSigner = true;
    verdict.commonName = CommonName(signer);
    verdict.certificateSha256 = LowercaseHex(verdict.check.signerHash, SIGNER_HASH_BYTES);
  }
  PKCS7_free(message);
  ERR_clear_error();
}

/*
 * Judges an image in two stages and words the outcome. The layout of the certificate table comes
 * first, and only a table that is the signature alone reaches the platform's VerifySignedImage.
 * Where that refuses without giving a problem, the text is chosen here from the result code. The
 * Describe functions then turn a finished verdict into output.
 */
#include "signature.h"

#include <stdio.h>

#include "package/certificate_table.h"
#include "utf8.h"

namespace {

const char* DescribeTable(CertificateTable table) {
  switch (table) {
    case TABLE_NOT_SIGNED: return "not signed";
    case TABLE_MALFORMED: return "the security directory does not hold a PKCS#7 signature inside the file";
    case TABLE_NOT_AT_END: return "bytes follow the certificate table, outside the signature";
    case TABLE_BYTES_AFTER_ENTRY: return "the certificate table holds bytes after the signature's entry";
    case TABLE_NOT_ONE_MESSAGE: return "the signature's entry is not one PKCS#7 message and its padding";
    case TABLE_PADDING_NOT_ZERO: return "the padding after the signature holds bytes other than zero";
    // Has no words, being the one value JudgeSignature does not describe; it ends in the empty
    // string below.
    case TABLE_SIGNATURE_ONLY: break;
  }
  return "";
}

// "AB:CD:...", the form in which openssl x509 -fingerprint prints a digest.
std::string ColonHex(const uint8_t* bytes, size_t length) {
  std::string colon;
  for (size_t i = 0; i < length; ++i) {
    char pair[3];
    snprintf(pair, sizeof pair, "%02X", bytes[i]);
    colon += (i > 0 ? ":" : "") + std::string(pair);
  }
  return colon;
}

}  // namespace

SignatureVerdict JudgeSignature(const unsigned char* image, uint64_t length) {
  // An early return leaves this result in place, so a malformed table also shows 0x800B0100, and
  // only problem and present tell it from an unsigned image.
  SignatureVerdict verdict = {false, {CODE_NOT_SIGNED, false, {}}, "", "", ""};
  const unsigned char* pkcs7 = nullptr;
  uint32_t pkcs7Length = 0;
  CertificateTable table = CheckCertificateTable(image, length, pkcs7, pkcs7Length);
  verdict.present = table != TABLE_NOT_SIGNED;
  if (table != TABLE_SIGNATURE_ONLY) {
    // The launcher's own rule, before any verifier is asked.
    verdict.problem = DescribeTable(table);
    return verdict;
  }
  VerifySignedImage(image, length, pkcs7, pkcs7Length, verdict);
  // Text from the platform's half is kept, since it can be more specific than what the code alone
  // allows.
  if (!verdict.problem.empty() || SignedIntact(verdict)) return verdict;
  // SignedIntact has just failed, so an intact result here means that hasSigner is false.
  if (SignatureIntact(verdict.check.result)) {
    verdict.problem = "the signer's certificate cannot be told";
  } else if (verdict.check.result == CODE_BAD_DIGEST) {
    verdict.problem = "changed after signing";
  } else {
    verdict.problem = "the signature does not verify";
  }
  return verdict;
}

bool SignedIntact(const SignatureVerdict& verdict) {
  return SignatureIntact(verdict.check.result) && verdict.check.hasSigner;
}

// Needs a verdict that passed SignedIntact, as the hash and its hex form are filled in only with a
// signer. The common name is stored raw and escaped here.
std::string DescribeSigner(const SignatureVerdict& verdict) {
  std::string name = verdict.commonName.empty() ? "(no common name)" : EscapeForTerminal(verdict.commonName);
  return name + ", certificate SHA-256 " + verdict.certificateSha256 + " (" +
         ColonHex(verdict.check.signerHash, SIGNER_HASH_BYTES) + ")";
}

std::string DescribeRefusal(const SignatureVerdict& verdict) {
  char code[16];
  snprintf(code, sizeof code, "0x%08X", unsigned(verdict.check.result));
  return verdict.problem + " (" + code + ")";
}

std::string LowercaseHex(const unsigned char* bytes, size_t length) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < length; ++i) {
    // High half first, so that 0xA5 gives "a5".
    hex += DIGITS[bytes[i] >> 4];
    hex += DIGITS[bytes[i] & 15];
  }
  return hex;
}

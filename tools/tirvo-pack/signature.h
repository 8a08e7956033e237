#pragma once
#include <stdint.h>
#include <string>

#include "signature/trust_rule.h"

// How a launcher would judge the signature of a Windows executable image: the
// launcher's own verifier on Windows, and on Linux libcrypto doing what it does
// (the signature made by the signer's own key, the image's Authenticode digest,
// a certificate table that is the signature and nothing more; chain and time
// not judged).
struct SignatureVerdict {
  bool present;                   // the security directory is not empty: as a launcher,
                                  // the image checks its installers
  SignatureCheck check;           // what the launcher's verifier would fill in, signer included
  std::string commonName;         // of the signer's certificate, UTF-8, when check.hasSigner
  std::string certificateSha256;  // of its DER bytes, 64 lowercase hex digits, when check.hasSigner
  std::string problem;            // why check.result is not intact, in words
};

// Judges the image's signature. Never fails: whatever keeps the signature from
// verifying is check.result, as the launcher would show it, with problem.
SignatureVerdict JudgeSignature(const unsigned char* image, uint64_t length);

// The signature is intact and its signer's certificate known.
bool SignedIntact(const SignatureVerdict& verdict);

// An intact signer for output: "<common name, escaped>, certificate SHA-256 <hex>
// (<the SHA-256 fingerprint as openssl x509 -fingerprint prints it>)".
std::string DescribeSigner(const SignatureVerdict& verdict);

// A refusal for output: "<problem> (0x<code>)".
std::string DescribeRefusal(const SignatureVerdict& verdict);

// The platform's half of JudgeSignature, for an image whose certificate table is
// the PKCS#7 message pkcs7 alone: fills verdict.check, and the signer's names when
// the signature is intact, or problem when not.
void VerifySignedImage(const unsigned char* image, uint64_t length, const unsigned char* pkcs7,
                       uint32_t pkcs7Length, SignatureVerdict& verdict);

// Hex of bytes, lowercase.
std::string LowercaseHex(const unsigned char* bytes, size_t length);

// The SDK's codes (winerror.h), which the host tree does not have, for the
// refusals the tool describes itself.
const uint32_t CODE_NOT_SIGNED = 0x800B0100;     // TRUST_E_NOSIGNATURE
const uint32_t CODE_BAD_DIGEST = 0x80096010;     // TRUST_E_BAD_DIGEST
// What the launcher hears from Wine's verifier when no certificate verifies the
// signature; Windows may name it otherwise, and refuses it alike.
const uint32_t CODE_BAD_SIGNATURE = 0x80096004;  // TRUST_E_CERT_SIGNATURE

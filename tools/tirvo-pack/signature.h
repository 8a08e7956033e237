#pragma once
#include <stdint.h>
#include <string>

// Who signed a Windows executable image, as far as the tool can tell: it reads
// identities, not digests or chains (the launcher leaves those to Windows's own
// verifier).
enum SignerState {
  SIGNER_NONE,        // the image carries no signature (or is no PE image at all)
  SIGNER_KNOWN,       // commonName and certificateSha256 are filled
  SIGNER_UNREADABLE,  // a signature block is there but cannot be parsed: problem says why
};

struct Signer {
  SignerState state;
  std::string commonName;         // of the signer's certificate, UTF-8 as it holds it
  std::string certificateSha256;  // of the certificate's DER bytes, 64 lowercase hex digits
  std::string problem;
};

// Reads the first signature of the image's PE security directory and the
// certificate of its first signer, with the platform's crypto library (OpenSSL's
// libcrypto on Linux, crypt32 on Windows).
Signer ReadSigner(const unsigned char* image, uint64_t length);

// The same certificate signed both: both known, with one certificate hash.
bool SameSigner(const Signer& a, const Signer& b);

// A known signer for output: "<common name, escaped>, certificate SHA-256 <hex>".
std::string DescribeSigner(const Signer& signer);

// The platform's half of ReadSigner: parses the PKCS#7 SignedData in der and fills
// signer (state SIGNER_KNOWN), or returns false with signer.problem set.
bool ReadPkcs7Signer(const unsigned char* der, uint32_t length, Signer& signer);

// Hex of bytes, lowercase.
std::string LowercaseHex(const unsigned char* bytes, size_t length);

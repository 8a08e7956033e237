#pragma once
#include <stdint.h>
#include <string>
#include <vector>

// Parts of an Authenticode signature that the signature itself does not cover.
// The certificate-table rule makes the table the signature and nothing more, but
// the PKCS#7 message may still carry data nobody signed, as Windows accepts: a
// signer's unsigned attributes and any certificates in the message. Timestamps,
// countersignatures and nested signatures are unsigned attributes by their nature;
// the signer's certificate and the chain above it (and those of any
// countersignature) are what the message is there to carry. Anything else is data
// that a program reading its own signature would take as its publisher's.
struct UncoveredPart {
  std::string what;  // "an unsigned attribute 1.2.3.4", "a certificate of \"CN\" that is on no signer's chain"
  uint64_t bytes;    // its DER length, header included
};

// The parts of the PKCS#7 SignedData message pkcs7 that are neither covered by its
// signature nor what every signature carries, in message order. A message that
// cannot be read as SignedData gives none: judging it is the verifier's job.
std::vector<UncoveredPart> FindUncoveredParts(const unsigned char* pkcs7, uint64_t length);

// One warning for each such part of a whole image's signature, when its certificate
// table is the signature alone: what it is and its size, names escaped for the
// terminal.
std::vector<std::string> UncoveredSignatureWarnings(const unsigned char* image, uint64_t length);

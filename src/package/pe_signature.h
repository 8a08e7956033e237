#pragma once
#include <stdint.h>

// Where a Windows executable image keeps its Authenticode signature: the security
// directory of its optional header, a file offset and a size (not an address: the
// signature is never mapped).
struct SecurityDirectory {
  uint32_t offset;
  uint32_t size;
  uint64_t entryAt;     // file offset of the directory entry itself (8 bytes)
  uint64_t checksumAt;  // file offset of the optional header's CheckSum field (4 bytes)
};

// Reads the security directory from the image's headers, which is all that bytes
// needs to hold (the launcher reads its own from memory). False when bytes are no
// PE image, or its optional header has no security entry: such a file is not signed.
// A size of 0 also means not signed.
bool ReadSecurityDirectory(const unsigned char* bytes, uint64_t length, SecurityDirectory& directory);

enum PeSignature {
  PE_NOT_SIGNED,          // no PE image, or its security directory is empty
  PE_SIGNED,              // pkcs7 views the first certificate entry's PKCS#7 SignedData
  PE_SIGNATURE_MALFORMED  // the directory or its first entry runs outside the file, or is
                          // no PKCS#7 entry
};

// Finds the PKCS#7 SignedData of a whole image's signature: the bytes of its first
// WIN_CERTIFICATE entry of type PKCS_SIGNED_DATA, a view into bytes.
PeSignature FindPeSignature(const unsigned char* bytes, uint64_t length, const unsigned char*& pkcs7,
                            uint32_t& pkcs7Length);

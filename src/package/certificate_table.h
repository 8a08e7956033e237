#pragma once
#include <stdint.h>

#include "package/pe_signature.h"

// What a signed image's certificate table holds. The table lies outside the
// Authenticode digest, and Windows by default verifies a signature with bytes
// beside it (in the entry's padding, after the entry, in a second entry): an
// installer that reads data from the end of its own file would then run bytes
// nobody signed. Only a table that is the signature and nothing more is sound.
enum CertificateTable {
  TABLE_NOT_SIGNED,       // no PE image, or its security directory is empty
  TABLE_SIGNATURE_ONLY,   // one entry, at the end of the file, of one DER message and zero
                          // padding: pkcs7 views that message
  TABLE_MALFORMED,        // the directory or its entry runs outside the file, or is no
                          // PKCS#7 entry (FindPeSignature)
  TABLE_NOT_AT_END,       // bytes follow the table in the file
  TABLE_BYTES_AFTER_ENTRY,  // the table goes on after the first entry (a second entry, or
                            // anything else)
  TABLE_NOT_ONE_MESSAGE,  // the entry does not start with one DER SEQUENCE, or its length
                          // rounded up to 8 is not that of the message
  TABLE_PADDING_NOT_ZERO, // a byte between the message and the end of the entry is not 0
};

// Judges the certificate table of a whole image. On TABLE_SIGNATURE_ONLY, pkcs7 and
// pkcs7Length view the PKCS#7 message in bytes, its DER length exactly; nested
// signatures live inside it and are not looked at.
CertificateTable CheckCertificateTable(const unsigned char* bytes, uint64_t length, const unsigned char*& pkcs7,
                                       uint32_t& pkcs7Length);

// The bytes an Authenticode digest covers, in file order: the image without its
// checksum field, its security-directory entry and its certificate table.
struct ByteRange {
  uint64_t offset;
  uint64_t length;
};
const int SIGNED_RANGE_COUNT = 3;

// Fills ranges for an image whose table CheckCertificateTable found sound (the
// table then ends the file). False when bytes are no such image.
bool SignedRanges(const unsigned char* bytes, uint64_t length, ByteRange (&ranges)[SIGNED_RANGE_COUNT]);

#include "package/certificate_table.h"

#include "package/little_endian.h"
#include "package/pe_layout.h"

namespace {

const uint32_t ENTRY_ALIGNMENT = 8;
const unsigned char DER_SEQUENCE = 0x30;

uint64_t RoundUpToEntry(uint64_t bytes) { return (bytes + ENTRY_ALIGNMENT - 1) / ENTRY_ALIGNMENT * ENTRY_ALIGNMENT; }

// The length of the DER element at the start of bytes, its tag and length octets
// included; false unless it is one SEQUENCE with a definite length that fits.
bool DerSequenceLength(const unsigned char* bytes, uint64_t available, uint64_t& total) {
  if (available < 2 || bytes[0] != DER_SEQUENCE) return false;
  uint64_t header = 2;
  uint64_t content = bytes[1];
  if (content & 0x80) {
    // Long form; 0x80 alone is BER's indefinite length, which DER forbids.
    uint32_t octets = content & 0x7F;
    if (octets == 0 || octets > 4 || available < 2 + octets) return false;
    content = 0;
    for (uint32_t i = 0; i < octets; ++i) content = content << 8 | bytes[2 + i];
    header += octets;
  }
  total = header + content;
  return total <= available;
}

}  // namespace

CertificateTable CheckCertificateTable(const unsigned char* bytes, uint64_t length, const unsigned char*& pkcs7,
                                       uint32_t& pkcs7Length) {
  const unsigned char* entryMessage = nullptr;
  uint32_t entryMessageLength = 0;
  switch (FindPeSignature(bytes, length, entryMessage, entryMessageLength)) {
    case PE_NOT_SIGNED: return TABLE_NOT_SIGNED;
    case PE_SIGNATURE_MALFORMED: return TABLE_MALFORMED;
    case PE_SIGNED: break;
  }
  SecurityDirectory directory;
  ReadSecurityDirectory(bytes, length, directory);  // FindPeSignature has just read it
  if (uint64_t(directory.offset) + directory.size != length) return TABLE_NOT_AT_END;
  uint64_t entryLength = entryMessageLength + WIN_CERTIFICATE_HEADER_BYTES;
  if (RoundUpToEntry(entryLength) != directory.size) return TABLE_BYTES_AFTER_ENTRY;
  uint64_t message = 0;
  if (!DerSequenceLength(entryMessage, entryMessageLength, message) ||
      RoundUpToEntry(message + WIN_CERTIFICATE_HEADER_BYTES) != directory.size) {
    return TABLE_NOT_ONE_MESSAGE;
  }
  // Some signers count the padding in the entry's length and some do not: zero
  // bytes from the message's end to the table's end are padding either way.
  const unsigned char* entry = entryMessage - WIN_CERTIFICATE_HEADER_BYTES;
  for (uint64_t at = WIN_CERTIFICATE_HEADER_BYTES + message; at < directory.size; ++at) {
    if (entry[at] != 0) return TABLE_PADDING_NOT_ZERO;
  }
  pkcs7 = entryMessage;
  pkcs7Length = static_cast<uint32_t>(message);
  return TABLE_SIGNATURE_ONLY;
}

bool SignedRanges(const unsigned char* bytes, uint64_t length, ByteRange (&ranges)[SIGNED_RANGE_COUNT]) {
  SecurityDirectory directory;
  if (!ReadSecurityDirectory(bytes, length, directory)) return false;
  uint64_t table = directory.size != 0 ? directory.offset : length;
  uint64_t checksumEnd = directory.checksumAt + 4;
  uint64_t entryEnd = directory.entryAt + 8;
  if (checksumEnd > directory.entryAt || entryEnd > table || table > length) return false;
  ranges[0] = ByteRange{0, directory.checksumAt};
  ranges[1] = ByteRange{checksumEnd, directory.entryAt - checksumEnd};
  ranges[2] = ByteRange{entryEnd, table - entryEnd};
  return true;
}

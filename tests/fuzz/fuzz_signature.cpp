// libFuzzer target: any bytes as a signed Windows image. The security-directory
// reader, the certificate-table rule and the digest's ranges must stay inside the
// buffer and agree with the file's own fields, read here again; the tool's Linux
// verification must never call intact what the rule refused, nor name a signer it
// did not verify; and what verify warns of inside a signature must lie inside it.
#include <stdlib.h>
#include <string.h>

#include "package/certificate_table.h"
#include "package/pe_signature.h"
#include "signature.h"
#include "uncovered_signature_data.h"

namespace {

uint32_t Read32(const uint8_t* bytes) {
  return bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Aborts unless a sound table is what its fields say: one entry that ends the file,
// pkcs7 right after its header, and nothing but zeros from the message's end on.
void CheckSoundTable(const uint8_t* data, size_t size, const unsigned char* buffer, const unsigned char* pkcs7,
                     uint32_t pkcs7Length) {
  SecurityDirectory directory;
  if (!ReadSecurityDirectory(buffer, size, directory)) abort();
  if (uint64_t(directory.offset) + directory.size != size || directory.size % 8 != 0) abort();
  if (pkcs7 != buffer + directory.offset + 8 || pkcs7Length == 0) abort();
  uint64_t messageEnd = uint64_t(directory.offset) + 8 + pkcs7Length;
  if (messageEnd > size || size - messageEnd >= 8) abort();
  uint32_t entryLength = Read32(data + directory.offset);
  if (entryLength < 8 + pkcs7Length || entryLength > directory.size) abort();
  for (size_t at = messageEnd; at < size; ++at) {
    if (data[at] != 0) abort();
  }
  if (data[directory.offset + 8] != 0x30) abort();
}

void CheckRanges(const unsigned char* buffer, size_t size) {
  ByteRange ranges[SIGNED_RANGE_COUNT];
  if (!SignedRanges(buffer, size, ranges)) return;
  uint64_t end = 0;
  for (const ByteRange& range : ranges) {
    if (range.offset < end || range.offset + range.length > size) abort();
    end = range.offset + range.length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A block of exactly the input's size, so any read past it is caught.
  unsigned char* buffer = static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
  if (buffer == nullptr) return 0;
  if (size > 0) memcpy(buffer, data, size);
  const unsigned char* pkcs7 = nullptr;
  uint32_t pkcs7Length = 0;
  CertificateTable table = CheckCertificateTable(buffer, size, pkcs7, pkcs7Length);
  if (table == TABLE_SIGNATURE_ONLY) CheckSoundTable(data, size, buffer, pkcs7, pkcs7Length);
  // The same bytes as a signature's message, and as an image whose signature it is.
  for (const UncoveredPart& part : FindUncoveredParts(buffer, size)) {
    if (part.bytes > size || part.what.empty()) abort();
  }
  UncoveredSignatureWarnings(buffer, size);
  CheckRanges(buffer, size);
  SignatureVerdict verdict = JudgeSignature(buffer, size);
  if (verdict.present != (table != TABLE_NOT_SIGNED)) abort();
  if (SignatureIntact(verdict.check.result) && table != TABLE_SIGNATURE_ONLY) abort();
  if (verdict.check.hasSigner && (!SignatureIntact(verdict.check.result) || verdict.certificateSha256.size() != 64)) {
    abort();
  }
  free(buffer);
  return 0;
}

/*
 * Walks a PE image's headers to its certificate table and gives a view of the PKCS#7 data in the
 * first entry. ReadSecurityDirectory bounds each header read but passes on the directory's offset
 * and size unchecked; FindPeSignature holds them against the file's length before following them.
 */
#include "package/pe_signature.h"

#include "package/little_endian.h"
#include "package/pe_layout.h"

namespace {

const uint32_t CHECKSUM_FIELD = 64;           // in both forms of the optional header
const uint32_t WIN_CERT_TYPE_PKCS_SIGNED_DATA = 2;

}  // namespace

bool ReadSecurityDirectory(const unsigned char* bytes, uint64_t length, SecurityDirectory& directory) {
  if (length < DOS_NEW_HEADER_FIELD + 4 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  uint64_t pe = ReadUint32(bytes + DOS_NEW_HEADER_FIELD);
  uint64_t optional = pe + 4 + COFF_HEADER_BYTES;
  // The PE signature and COFF header lie before optional, so this one bound covers them and the
  // magic.
  if (optional + 2 > length || ReadUint32(bytes + pe) != PE_SIGNATURE) return false;
  uint64_t optionalBytes = ReadUint16(bytes + pe + 4 + 16);
  uint32_t magic = ReadUint16(bytes + optional);
  uint64_t countField;
  if (magic == PE32_MAGIC) {
    countField = PE32_DIRECTORY_COUNT_FIELD;
  } else if (magic == PE32_PLUS_MAGIC) {
    countField = PE32_PLUS_DIRECTORY_COUNT_FIELD;
  } else {
    return false;
  }
  // The entry lies at 92 + 4 + 32 = 128 in a PE32 optional header, at 144 in a PE32+ one.
  uint64_t entry = countField + 4 + SECURITY_DIRECTORY_INDEX * 8;
  if (entry + 8 > optionalBytes || optional + entry + 8 > length) return false;
  // A count of 4 means directories 0 to 3, so at least 5 are needed.
  if (ReadUint32(bytes + optional + countField) <= SECURITY_DIRECTORY_INDEX) return false;
  directory.offset = ReadUint32(bytes + optional + entry);
  directory.size = ReadUint32(bytes + optional + entry + 4);
  directory.entryAt = optional + entry;
  directory.checksumAt = optional + CHECKSUM_FIELD;
  return true;
}

PeSignature FindPeSignature(const unsigned char* bytes, uint64_t length, const unsigned char*& pkcs7,
                            uint32_t& pkcs7Length) {
  SecurityDirectory directory;
  if (!ReadSecurityDirectory(bytes, length, directory) || directory.size == 0) return PE_NOT_SIGNED;
  uint64_t end = uint64_t(directory.offset) + directory.size;
  if (end > length || directory.size < WIN_CERTIFICATE_HEADER_BYTES) return PE_SIGNATURE_MALFORMED;
  const unsigned char* certificate = bytes + directory.offset;
  uint32_t entryLength = ReadUint32(certificate);  // dwLength, its header included
  // An entry of exactly 8 bytes is refused too, so pkcs7Length is at least 1.
  if (entryLength <= WIN_CERTIFICATE_HEADER_BYTES || entryLength > directory.size ||
      ReadUint16(certificate + 6) != WIN_CERT_TYPE_PKCS_SIGNED_DATA) {
    return PE_SIGNATURE_MALFORMED;
  }
  pkcs7 = certificate + WIN_CERTIFICATE_HEADER_BYTES;
  pkcs7Length = entryLength - WIN_CERTIFICATE_HEADER_BYTES;
  return PE_SIGNED;
}

#pragma once
#include <stdint.h>

// Where the fields of a PE image lie, as the file format fixes them: what every
// reader of a program's headers here agrees on. Offsets are in bytes; any sum of
// them with an offset read from a file is taken in 64 bits by the reader.

const uint32_t DOS_NEW_HEADER_FIELD = 0x3C;  // e_lfanew: where "PE\0\0" lies
const uint32_t PE_SIGNATURE = 0x00004550;     // "PE\0\0"
const uint32_t COFF_HEADER_BYTES = 20;
const uint32_t PE32_MAGIC = 0x10B;
const uint32_t PE32_PLUS_MAGIC = 0x20B;
// Offsets in the optional header of NumberOfRvaAndSizes, for PE32 and PE32+; the
// data directories follow it, 8 bytes each.
const uint32_t PE32_DIRECTORY_COUNT_FIELD = 92;
const uint32_t PE32_PLUS_DIRECTORY_COUNT_FIELD = 108;
// The data directory of the certificate table (IMAGE_DIRECTORY_ENTRY_SECURITY),
// the one directory that gives a file offset rather than an address in memory.
const uint32_t SECURITY_DIRECTORY_INDEX = 4;
// The header of an entry of the certificate table (dwLength, wRevision,
// wCertificateType), before its signature.
const uint32_t WIN_CERTIFICATE_HEADER_BYTES = 8;

#include "package/windows_program.h"

#include "package/little_endian.h"
#include "package/pe_layout.h"

namespace {

const uint64_t DOS_HEADER_BYTES = 0x40;
const uint64_t SECTION_HEADER_BYTES = 40;
const uint64_t SUBSYSTEM_FIELD = 68;  // the same in PE32 and PE32+
const uint32_t IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002;
const uint32_t IMAGE_FILE_DLL = 0x2000;

}  // namespace

ProgramVerdict CheckWindowsProgram(const unsigned char* bytes, uint64_t length, PeHeaders& headers) {
  if (length < 2 || bytes[0] != 'M' || bytes[1] != 'Z') return PROGRAM_NO_MZ;
  if (length < DOS_HEADER_BYTES) return PROGRAM_NO_PE_HEADER;
  uint64_t pe = ReadUint32(bytes + DOS_NEW_HEADER_FIELD);
  uint64_t coff = pe + 4;
  if (coff + COFF_HEADER_BYTES > length || ReadUint32(bytes + pe) != PE_SIGNATURE) return PROGRAM_NO_PE_HEADER;
  headers.machine = ReadUint16(bytes + coff);
  headers.characteristics = ReadUint16(bytes + coff + 18);
  headers.optionalHeader = coff + COFF_HEADER_BYTES;
  headers.optionalBytes = ReadUint16(bytes + coff + 16);
  if (headers.optionalBytes < SUBSYSTEM_FIELD + 2 || headers.optionalHeader + headers.optionalBytes > length) {
    return PROGRAM_BAD_OPTIONAL_HEADER;
  }
  headers.magic = ReadUint16(bytes + headers.optionalHeader);
  if (headers.magic != PE32_MAGIC && headers.magic != PE32_PLUS_MAGIC) return PROGRAM_BAD_OPTIONAL_HEADER;
  headers.subsystem = ReadUint16(bytes + headers.optionalHeader + SUBSYSTEM_FIELD);
  headers.sectionTable = headers.optionalHeader + headers.optionalBytes;
  uint64_t wholeSections = (length - headers.sectionTable) / SECTION_HEADER_BYTES;
  uint32_t declaredSections = ReadUint16(bytes + coff + 2);
  headers.sectionCount = declaredSections < wholeSections ? declaredSections : static_cast<uint32_t>(wholeSections);

  if ((headers.characteristics & IMAGE_FILE_DLL) != 0) return PROGRAM_IS_DLL;
  if ((headers.characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) == 0) return PROGRAM_NOT_EXECUTABLE;
  if (headers.machine != PE_MACHINE_I386 && headers.machine != PE_MACHINE_AMD64 &&
      headers.machine != PE_MACHINE_ARM64) {
    return PROGRAM_WRONG_MACHINE;
  }
  if (headers.subsystem != PE_SUBSYSTEM_WINDOWS_GUI && headers.subsystem != PE_SUBSYSTEM_WINDOWS_CUI) {
    return PROGRAM_WRONG_SUBSYSTEM;
  }
  return PROGRAM_OK;
}

bool FileOffsetOfAddress(const unsigned char* bytes, uint64_t length, const PeHeaders& headers, uint32_t address,
                         uint32_t size, uint64_t& offset) {
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    const unsigned char* section = bytes + headers.sectionTable + i * SECTION_HEADER_BYTES;
    uint64_t start = ReadUint32(section + 12);    // VirtualAddress
    uint64_t rawBytes = ReadUint32(section + 16);  // SizeOfRawData
    uint64_t rawOffset = ReadUint32(section + 20); // PointerToRawData
    if (address < start || address + uint64_t(size) > start + rawBytes) continue;
    offset = rawOffset + (address - start);
    return offset + size <= length;
  }
  return false;
}

bool ReadDataDirectory(const unsigned char* bytes, const PeHeaders& headers, uint32_t index, uint32_t& address,
                       uint32_t& size) {
  uint64_t countField = headers.magic == PE32_PLUS_MAGIC ? PE32_PLUS_DIRECTORY_COUNT_FIELD : PE32_DIRECTORY_COUNT_FIELD;
  uint64_t entry = countField + 4 + uint64_t(index) * 8;
  if (countField + 4 > headers.optionalBytes || entry + 8 > headers.optionalBytes) return false;
  if (ReadUint32(bytes + headers.optionalHeader + countField) <= index) return false;
  address = ReadUint32(bytes + headers.optionalHeader + entry);
  size = ReadUint32(bytes + headers.optionalHeader + entry + 4);
  return true;
}

#include "package/windows_program.h"

#include "package/little_endian.h"
#include "package/pe_layout.h"

namespace {

const uint64_t DOS_HEADER_BYTES = 0x40;
const uint64_t SECTION_HEADER_BYTES = 40;
const uint32_t IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002;
const uint32_t IMAGE_FILE_DLL = 0x2000;

// Fields of the optional header at the same offset in PE32 and PE32+.
const uint64_t ENTRY_POINT_FIELD = 16;
const uint64_t SECTION_ALIGNMENT_FIELD = 32;
const uint64_t FILE_ALIGNMENT_FIELD = 36;
const uint64_t SIZE_OF_IMAGE_FIELD = 56;
const uint64_t SIZE_OF_HEADERS_FIELD = 60;
const uint64_t SUBSYSTEM_FIELD = 68;

// Fields of a section header.
const uint64_t VIRTUAL_SIZE_FIELD = 8;
const uint64_t VIRTUAL_ADDRESS_FIELD = 12;
const uint64_t RAW_SIZE_FIELD = 16;
const uint64_t RAW_OFFSET_FIELD = 20;
const uint64_t SECTION_CHARACTERISTICS_FIELD = 36;
const uint32_t IMAGE_SCN_MEM_EXECUTE = 0x20000000;
const uint64_t DLL_CHARACTERISTICS_FIELD = 70;
const uint32_t IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100;

// The page of x86, x64 and ARM64 Windows: below it, an image is laid out in
// memory as in its file.
const uint64_t PAGE_BYTES = 0x1000;
const uint64_t MIN_FILE_ALIGNMENT = 0x200;
const uint64_t MAX_FILE_ALIGNMENT = 0x10000;
const uint32_t DATA_DIRECTORY_BYTES = 8;
// The directories the loader or the program reads; the format defines 16.
const uint32_t KNOWN_DATA_DIRECTORIES = 16;

bool IsPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

struct Section {
  uint64_t address;
  uint64_t extent;  // in memory: VirtualSize, or SizeOfRawData where that is 0
  uint64_t rawOffset;
  uint64_t rawBytes;
  uint32_t characteristics;
};

Section ReadSection(const unsigned char* bytes, const PeHeaders& headers, uint32_t index) {
  const unsigned char* header = bytes + headers.sectionTable + index * SECTION_HEADER_BYTES;
  Section section;
  section.address = ReadUint32(header + VIRTUAL_ADDRESS_FIELD);
  section.rawBytes = ReadUint32(header + RAW_SIZE_FIELD);
  section.rawOffset = ReadUint32(header + RAW_OFFSET_FIELD);
  section.characteristics = ReadUint32(header + SECTION_CHARACTERISTICS_FIELD);
  uint64_t virtualSize = ReadUint32(header + VIRTUAL_SIZE_FIELD);
  section.extent = virtualSize != 0 ? virtualSize : section.rawBytes;
  return section;
}

// The size the magic's fields take, up to and including NumberOfRvaAndSizes; 0
// for a magic that is neither PE32 nor PE32+.
uint64_t FieldsBytes(uint32_t magic) {
  if (magic == PE32_MAGIC) return PE32_DIRECTORY_COUNT_FIELD + 4;
  if (magic == PE32_PLUS_MAGIC) return PE32_PLUS_DIRECTORY_COUNT_FIELD + 4;
  return 0;
}

// Reads the optional header's fields; false when it is cut short by the file, of
// an unknown kind, or too short for its fields or the data directories it counts.
bool ReadOptionalHeader(const unsigned char* bytes, uint64_t length, PeHeaders& headers) {
  if (headers.optionalBytes < 2 || headers.optionalHeader + headers.optionalBytes > length) return false;
  const unsigned char* optional = bytes + headers.optionalHeader;
  headers.magic = ReadUint16(optional);
  uint64_t fieldsBytes = FieldsBytes(headers.magic);
  if (fieldsBytes == 0 || headers.optionalBytes < fieldsBytes) return false;
  uint64_t directories = ReadUint32(optional + fieldsBytes - 4);
  if (fieldsBytes + directories * DATA_DIRECTORY_BYTES > headers.optionalBytes) return false;
  headers.entryPoint = ReadUint32(optional + ENTRY_POINT_FIELD);
  headers.sectionAlignment = ReadUint32(optional + SECTION_ALIGNMENT_FIELD);
  headers.fileAlignment = ReadUint32(optional + FILE_ALIGNMENT_FIELD);
  headers.sizeOfImage = ReadUint32(optional + SIZE_OF_IMAGE_FIELD);
  headers.sizeOfHeaders = ReadUint32(optional + SIZE_OF_HEADERS_FIELD);
  headers.subsystem = ReadUint16(optional + SUBSYSTEM_FIELD);
  headers.dllCharacteristics = ReadUint16(optional + DLL_CHARACTERISTICS_FIELD);
  return true;
}

bool MagicFitsMachine(const PeHeaders& headers) {
  return headers.machine == PE_MACHINE_I386 ? headers.magic == PE32_MAGIC : headers.magic == PE32_PLUS_MAGIC;
}

bool AlignmentsAsRequired(const PeHeaders& headers) {
  uint64_t section = headers.sectionAlignment;
  uint64_t file = headers.fileAlignment;
  if (!IsPowerOfTwo(section) || !IsPowerOfTwo(file)) return false;
  bool fitTogether = section < PAGE_BYTES ? file == section
                                          : file >= MIN_FILE_ALIGNMENT && file <= MAX_FILE_ALIGNMENT && file <= section;
  return fitTogether && headers.sizeOfHeaders % file == 0 && headers.sizeOfImage % section == 0;
}

// The sections in memory: each where the headers or the one before it end,
// aligned, with its raw data on the file's alignment and inside the file. Sets
// imageEnd, and faultyIndex or neededBytes as the verdict calls for.
ProgramVerdict CheckSections(const unsigned char* bytes, uint64_t length, PeHeaders& headers) {
  uint64_t expected = AlignUp(headers.sizeOfHeaders, headers.sectionAlignment);
  uint64_t rawEnd = 0;
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    Section section = ReadSection(bytes, headers, i);
    bool rawAligned = section.rawBytes == 0 ||
                      (section.rawOffset % headers.fileAlignment == 0 && section.rawBytes % headers.fileAlignment == 0);
    if (section.address != expected || !rawAligned) {
      headers.faultyIndex = i;
      return PROGRAM_BAD_SECTIONS;
    }
    expected = AlignUp(section.address + section.extent, headers.sectionAlignment);
    if (section.rawBytes != 0 && section.rawOffset + section.rawBytes > rawEnd) {
      rawEnd = section.rawOffset + section.rawBytes;
    }
  }
  headers.imageEnd = static_cast<uint32_t>(expected > 0xFFFFFFFF ? 0xFFFFFFFF : expected);
  if (rawEnd > length) {
    headers.neededBytes = rawEnd;
    return PROGRAM_CUT_SHORT;
  }
  return expected == headers.sizeOfImage ? PROGRAM_OK : PROGRAM_BAD_IMAGE_SIZE;
}

// Every table the image points to lies inside it; the certificate table is given
// as a file offset, and lies outside what is loaded.
bool DataDirectoriesInside(const unsigned char* bytes, PeHeaders& headers) {
  for (uint32_t i = 0; i < KNOWN_DATA_DIRECTORIES; ++i) {
    uint32_t address, size;
    if (i == SECURITY_DIRECTORY_INDEX || !ReadDataDirectory(bytes, headers, i, address, size) || size == 0) continue;
    if (uint64_t(address) + size > headers.sizeOfImage) {
      headers.faultyIndex = i;
      return false;
    }
  }
  return true;
}

// The entry point inside a section, and one whose memory may run as code where
// Windows enforces that: always for a 64-bit process, and for a 32-bit one that
// says it is ready for it (NX_COMPAT).
ProgramVerdict CheckEntryPoint(const unsigned char* bytes, PeHeaders& headers) {
  bool noExecuteEnforced =
      headers.magic == PE32_PLUS_MAGIC || (headers.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT) != 0;
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    Section section = ReadSection(bytes, headers, i);
    if (headers.entryPoint < section.address || headers.entryPoint >= section.address + section.extent) continue;
    headers.faultyIndex = i;
    bool executable = (section.characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
    return executable || !noExecuteEnforced ? PROGRAM_OK : PROGRAM_ENTRY_NOT_EXECUTABLE;
  }
  return PROGRAM_BAD_ENTRY_POINT;
}

}  // namespace

ProgramVerdict CheckWindowsProgram(const unsigned char* bytes, uint64_t length, PeHeaders& headers) {
  headers = PeHeaders();
  if (length < 2 || bytes[0] != 'M' || bytes[1] != 'Z') return PROGRAM_NO_MZ;
  if (length < DOS_HEADER_BYTES) return PROGRAM_NO_PE_HEADER;
  uint64_t pe = ReadUint32(bytes + DOS_NEW_HEADER_FIELD);
  uint64_t coff = pe + 4;
  if (coff + COFF_HEADER_BYTES > length || ReadUint32(bytes + pe) != PE_SIGNATURE) return PROGRAM_NO_PE_HEADER;
  headers.machine = ReadUint16(bytes + coff);
  headers.characteristics = ReadUint16(bytes + coff + 18);
  headers.optionalHeader = coff + COFF_HEADER_BYTES;
  headers.optionalBytes = ReadUint16(bytes + coff + 16);
  if (!ReadOptionalHeader(bytes, length, headers)) return PROGRAM_BAD_OPTIONAL_HEADER;
  headers.sectionTable = headers.optionalHeader + headers.optionalBytes;
  uint64_t wholeSections = (length - headers.sectionTable) / SECTION_HEADER_BYTES;
  headers.declaredSections = ReadUint16(bytes + coff + 2);
  headers.sectionCount =
      headers.declaredSections < wholeSections ? headers.declaredSections : static_cast<uint32_t>(wholeSections);

  if ((headers.characteristics & IMAGE_FILE_DLL) != 0) return PROGRAM_IS_DLL;
  if ((headers.characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) == 0) return PROGRAM_NOT_EXECUTABLE;
  if (headers.machine != PE_MACHINE_I386 && headers.machine != PE_MACHINE_AMD64 &&
      headers.machine != PE_MACHINE_ARM64) {
    return PROGRAM_WRONG_MACHINE;
  }
  if (!MagicFitsMachine(headers)) return PROGRAM_WRONG_KIND;
  if (headers.subsystem != PE_SUBSYSTEM_WINDOWS_GUI && headers.subsystem != PE_SUBSYSTEM_WINDOWS_CUI) {
    return PROGRAM_WRONG_SUBSYSTEM;
  }
  if (!AlignmentsAsRequired(headers)) return PROGRAM_BAD_ALIGNMENT;
  uint64_t tableEnd = headers.sectionTable + uint64_t(headers.declaredSections) * SECTION_HEADER_BYTES;
  if (tableEnd > headers.sizeOfHeaders) return PROGRAM_BAD_SECTION_TABLE;
  if (tableEnd > length) {
    headers.neededBytes = tableEnd;
    return PROGRAM_CUT_SHORT;
  }
  ProgramVerdict sections = CheckSections(bytes, length, headers);
  if (sections != PROGRAM_OK) return sections;
  if (!DataDirectoriesInside(bytes, headers)) return PROGRAM_BAD_DATA_DIRECTORY;
  return CheckEntryPoint(bytes, headers);
}

bool FileOffsetOfAddress(const unsigned char* bytes, uint64_t length, const PeHeaders& headers, uint32_t address,
                         uint32_t size, uint64_t& offset) {
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    const unsigned char* section = bytes + headers.sectionTable + i * SECTION_HEADER_BYTES;
    uint64_t start = ReadUint32(section + VIRTUAL_ADDRESS_FIELD);
    uint64_t rawBytes = ReadUint32(section + RAW_SIZE_FIELD);
    uint64_t rawOffset = ReadUint32(section + RAW_OFFSET_FIELD);
    if (address < start || address + uint64_t(size) > start + rawBytes) continue;
    offset = rawOffset + (address - start);
    return offset + size <= length;
  }
  return false;
}

bool ReadDataDirectory(const unsigned char* bytes, const PeHeaders& headers, uint32_t index, uint32_t& address,
                       uint32_t& size) {
  uint64_t countField = headers.magic == PE32_PLUS_MAGIC ? PE32_PLUS_DIRECTORY_COUNT_FIELD : PE32_DIRECTORY_COUNT_FIELD;
  uint64_t entry = countField + 4 + uint64_t(index) * DATA_DIRECTORY_BYTES;
  if (countField + 4 > headers.optionalBytes || entry + DATA_DIRECTORY_BYTES > headers.optionalBytes) return false;
  if (ReadUint32(bytes + headers.optionalHeader + countField) <= index) return false;
  address = ReadUint32(bytes + headers.optionalHeader + entry);
  size = ReadUint32(bytes + headers.optionalHeader + entry + 4);
  return true;
}

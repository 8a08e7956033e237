#pragma once
#include <stdint.h>

// Whether a file is a program Windows can start: the checks the loader makes
// before anything runs, over the file's bytes, with the rules the PE format
// sets for an image's headers and section table.

const uint32_t PE_MACHINE_I386 = 0x014C;
const uint32_t PE_MACHINE_AMD64 = 0x8664;
const uint32_t PE_MACHINE_ARM64 = 0xAA64;
const uint32_t PE_SUBSYSTEM_WINDOWS_GUI = 2;
const uint32_t PE_SUBSYSTEM_WINDOWS_CUI = 3;

// Where the headers of a PE image lie in its file, all inside it, and the fields
// the verdict rests on.
struct PeHeaders {
  uint64_t optionalHeader;  // file offset of the optional header
  uint32_t optionalBytes;   // its size as the COFF header gives it
  uint32_t magic;           // 0x10B (PE32) or 0x20B (PE32+)
  uint32_t machine;
  uint32_t characteristics;
  uint32_t subsystem;
  uint32_t dllCharacteristics;
  uint32_t entryPoint;      // AddressOfEntryPoint
  uint32_t sectionAlignment;
  uint32_t fileAlignment;
  uint32_t sizeOfImage;
  uint32_t sizeOfHeaders;
  uint64_t sectionTable;    // file offset of the section headers
  uint32_t sectionCount;    // as many as lie whole inside the file
  uint32_t declaredSections;  // NumberOfSections
  uint32_t faultyIndex;     // the section (PROGRAM_BAD_SECTIONS,
                            // PROGRAM_ENTRY_NOT_EXECUTABLE) or data directory
                            // (PROGRAM_BAD_DATA_DIRECTORY) that fails
  uint32_t imageEnd;        // where the sections end in memory, aligned
                            // (PROGRAM_BAD_IMAGE_SIZE)
  uint64_t neededBytes;     // how long the headers say the file is (PROGRAM_CUT_SHORT)
};

// The first check a file fails, in this order.
enum ProgramVerdict {
  PROGRAM_OK,
  PROGRAM_NO_MZ,               // shorter than 2 bytes, or does not start with "MZ"
  PROGRAM_NO_PE_HEADER,        // e_lfanew lies outside the file, or no "PE\0\0" and COFF header there
  PROGRAM_BAD_OPTIONAL_HEADER, // cut short by the file, neither PE32 nor PE32+, shorter than its
                               // kind's fields (96 bytes for PE32, 112 for PE32+), or too short for
                               // the data directories it counts
  PROGRAM_IS_DLL,
  PROGRAM_NOT_EXECUTABLE,      // IMAGE_FILE_EXECUTABLE_IMAGE is not set: the linker gave up
  PROGRAM_WRONG_MACHINE,       // not x86, x64 or ARM64
  PROGRAM_WRONG_KIND,          // PE32+ for x86, or PE32 for x64 or ARM64
  PROGRAM_WRONG_SUBSYSTEM,     // neither a GUI nor a console program (a driver, EFI, ...)
  PROGRAM_BAD_ALIGNMENT,       // SectionAlignment or FileAlignment not a power of 2; FileAlignment
                               // outside 512 to 64 KiB or above SectionAlignment (or, where
                               // SectionAlignment is below the 4 KiB page, other than it);
                               // SizeOfHeaders not a multiple of FileAlignment, SizeOfImage not
                               // one of SectionAlignment
  PROGRAM_BAD_SECTION_TABLE,   // the section headers run past SizeOfHeaders
  PROGRAM_BAD_SECTIONS,        // a section does not start where the headers or the section before
                               // it end in memory (aligned), or its raw data's offset or size is
                               // not a multiple of FileAlignment
  PROGRAM_CUT_SHORT,           // the section table or a section's raw data runs past the end of
                               // the file: a broken download or copy
  PROGRAM_BAD_IMAGE_SIZE,      // SizeOfImage is not where the last section ends, aligned
  PROGRAM_BAD_DATA_DIRECTORY,  // a table the image points to (imports, resources, ...) lies
                               // outside it
  PROGRAM_BAD_ENTRY_POINT,     // the entry point lies in no section
  PROGRAM_ENTRY_NOT_EXECUTABLE,  // its section is not IMAGE_SCN_MEM_EXECUTE, in an image that
                                 // Windows runs with no-execute memory enforced (PE32+, or
                                 // NX_COMPAT): the first instruction faults
};

// Reads the headers and judges them. headers is filled as far as the verdict
// allows: machine and characteristics from PROGRAM_BAD_OPTIONAL_HEADER on,
// everything else from PROGRAM_IS_DLL on. An ARM64 program is PROGRAM_OK; it
// runs on ARM64 Windows only, which the caller may want to say.
ProgramVerdict CheckWindowsProgram(const unsigned char* bytes, uint64_t length, PeHeaders& headers);

// Maps a relative virtual address to its file offset through the section
// table: false when no section holds it in the file, or fewer than size bytes
// of it lie there.
bool FileOffsetOfAddress(const unsigned char* bytes, uint64_t length, const PeHeaders& headers, uint32_t address,
                         uint32_t size, uint64_t& offset);

// The address and size of data directory index (IMAGE_DIRECTORY_ENTRY_*): false
// when the optional header holds no such entry.
bool ReadDataDirectory(const unsigned char* bytes, const PeHeaders& headers, uint32_t index, uint32_t& address,
                       uint32_t& size);

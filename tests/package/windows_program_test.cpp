/*
 * Checks which verdict CheckWindowsProgram gives for PE files built in memory, without any real
 * program on disk. Image holds the header values of a program that is accepted, With changes some
 * of them, and Make turns the result into bytes. ExpectVerdicts then runs a table of such files
 * and compares the exact verdicts, so a case also shows which check answers first. The last test
 * looks at the details left in PeHeaders after a refusal. Because the cases start from the same
 * accepted image, changing a default in Image shifts the arithmetic of many of them.
 */
#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "package/windows_program.h"
#include "package_fixtures.h"

namespace {

// File offsets: the signature takes 4 bytes and the COFF header 20, which puts the COFF header at
// 0x84 and the optional header at 0x98. With the default 240 bytes of optional header, the section
// table starts at 0x188.
const uint32_t PE_AT = 0x80;
const uint32_t COFF_AT = PE_AT + 4;
const uint32_t OPTIONAL_AT = COFF_AT + 20;

// The fields of a 40-byte section header that the checks depend on; Make leaves the others, such
// as the name, zero. The cases fill it by position, so the order of the members matters.
struct SectionSpec {
  uint32_t virtualSize;
  uint32_t address;
  uint32_t rawBytes;
  uint32_t rawOffset;
  uint32_t characteristics;
};

// The bit that decides the entry point cases is 0x20000000, executable. CODE has it and DATA does
// not; the case "code not marked executable" uses 0x40000020, which is CODE without that bit.
const uint32_t CODE = 0x60000020;   // code, executable, readable
const uint32_t DATA = 0xC0000040;   // initialised data, readable, writable
const uint32_t BSS = 0xC0000080;    // uninitialised data

// A program as a linker lays it out: headers in the first 0x200 bytes, code,
// data with the import table, and uninitialised data that takes no room in the
// file.
struct Image {
  // The file's size: 0x200 bytes of headers, 0x200 of .text and 0x200 of .data. It is independent
  // of the other fields, so a case can cut the file or append to it without touching the headers.
  uint32_t length = 0x600;
  uint32_t peAt = PE_AT;
  uint32_t machine = 0x8664;
  // Kept apart from sections.size(), so that a case can declare more or fewer sections than the
  // table holds.
  uint32_t declaredSections = 3;
  uint32_t characteristics = 0x0022;  // executable, large-address aware
  // 112 bytes of PE32+ fields and 16 directories of 8 bytes each. The PE32 counterpart in MakeX86
  // is 96 + 128 = 224.
  uint32_t optionalBytes = 240;
  uint32_t magic = 0x20B;
  uint32_t entryPoint = 0x1000;
  uint32_t sectionAlignment = 0x1000;
  uint32_t fileAlignment = 0x200;
  // Where the last section ends, rounded up to sectionAlignment: 0x3000 + 0x100 becomes 0x4000. A
  // case that moves or resizes the last section has to change this too if it is to stay valid.
  uint32_t sizeOfImage = 0x4000;
  uint32_t sizeOfHeaders = 0x200;
  uint32_t subsystem = 3;
  uint32_t dllCharacteristics = 0x8160;  // NX_COMPAT among them
  uint32_t directories = 16;
  uint32_t importAddress = 0x2000;
  uint32_t importBytes = 0x28;
  uint32_t certificateOffset = 0;
  uint32_t certificateBytes = 0;
  std::vector<SectionSpec> sections = {
      {0x180, 0x1000, 0x200, 0x200, CODE},  // .text
      {0x40, 0x2000, 0x200, 0x400, DATA},   // .data
      {0x100, 0x3000, 0, 0, BSS},           // .bss
  };
};

// The headers of image in a file of image.length bytes: the PE signature at
// PE_AT wherever e_lfanew points, and the section table right after the
// optional header, of whatever size the COFF header gives it.
Bytes Make(const Image& image) {
  // Far larger than the default program, so that each write below stays inside whatever a case
  // asks for. Even with optionalBytes at 0xFFFF the three section headers end at 0x1010F.
  Bytes bytes(0x20000, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // Only the pointer follows peAt; the signature stays at PE_AT. With peAt at 0x100 the checker
  // therefore finds no signature where it is sent.
  PutUint32(bytes, 0x3C, image.peAt);
  bytes[PE_AT] = 'P';
  bytes[PE_AT + 1] = 'E';
  PutUint16(bytes, COFF_AT, image.machine);
  PutUint16(bytes, COFF_AT + 2, image.declaredSections);
  PutUint16(bytes, COFF_AT + 16, image.optionalBytes);
  PutUint16(bytes, COFF_AT + 18, image.characteristics);
  PutUint16(bytes, OPTIONAL_AT, image.magic);
  PutUint32(bytes, OPTIONAL_AT + 16, image.entryPoint);
  // From here to DllCharacteristics the offsets are the same in PE32 and PE32+: the wider image
  // base of PE32+ takes the room of a field that only PE32 has.
  PutUint32(bytes, OPTIONAL_AT + 32, image.sectionAlignment);
  PutUint32(bytes, OPTIONAL_AT + 36, image.fileAlignment);
  PutUint32(bytes, OPTIONAL_AT + 56, image.sizeOfImage);
  PutUint32(bytes, OPTIONAL_AT + 60, image.sizeOfHeaders);
  PutUint16(bytes, OPTIONAL_AT + 68, image.subsystem);
  PutUint16(bytes, OPTIONAL_AT + 70, image.dllCharacteristics);
  // The directory count comes later in PE32+ because the four stack and heap sizes before it are 8
  // bytes wide instead of 4, which makes 16 bytes more.
  uint32_t countAt = OPTIONAL_AT + (image.magic == 0x10B ? 92 : 108);
  PutUint32(bytes, countAt, image.directories);
  // The directories start 4 bytes after their count and take 8 bytes each, address then size.
  // Imports are entry 1, at +8, and certificates are entry 4, at +32.
  PutUint32(bytes, countAt + 4 + 8, image.importAddress);
  PutUint32(bytes, countAt + 4 + 8 + 4, image.importBytes);
  PutUint32(bytes, countAt + 4 + 4 * 8, image.certificateOffset);
  PutUint32(bytes, countAt + 4 + 4 * 8 + 4, image.certificateBytes);
  uint32_t at = OPTIONAL_AT + image.optionalBytes;
  // Writes the sections there are, not the number declared, so declaredSections of 0xFFFF changes
  // only the header field.
  for (const SectionSpec& section : image.sections) {
    PutUint32(bytes, at + 8, section.virtualSize);
    PutUint32(bytes, at + 12, section.address);
    PutUint32(bytes, at + 16, section.rawBytes);
    PutUint32(bytes, at + 20, section.rawOffset);
    PutUint32(bytes, at + 36, section.characteristics);
    at += 40;
  }
  // Cut last, so that a shortened file still has headers describing the whole program, as after an
  // interrupted copy. The sections' contents stay zero.
  bytes.resize(image.length);
  return bytes;
}

// Takes a plain function pointer, so the lambdas in the tables cannot capture anything. Each call
// starts from a fresh Image, which keeps the cases independent. Within a lambda the order counts:
// "PE32 for x64" calls MakeX86 first and then overrides the machine it set.
Image With(void (*change)(Image&)) {
  Image image;
  change(image);
  return image;
}

// The same program with headers of 0x400 bytes, where a longer optional header fits.
void MoreHeaderRoom(Image& i) {
  // By default the table runs from 0x188 to 0x200 and fills the headers exactly, so a longer
  // optional header would push it out. With 280 bytes it runs from 0x1B0 to 0x228, which fits in
  // 0x400.
  i.sizeOfHeaders = 0x400;
  // The raw data moves back by 0x200 along with the end of the headers, and the file grows by as
  // much. The addresses in memory can stay, since 0x1000 is still past the headers.
  i.sections[0].rawOffset = 0x400;
  i.sections[1].rawOffset = 0x600;
  i.length = 0x800;
}

// The same program for x86: a PE32 optional header, 16 bytes shorter.
void MakeX86(Image& i) { i.machine = 0x14C, i.magic = 0x10B, i.optionalBytes = 224; }

struct Case {
  const char* name;
  Bytes bytes;
  ProgramVerdict verdict;
};

// Uses EXPECT so that one wrong verdict does not hide the cases after it, and names the case in
// the message. The empty case passes length 0 with a pointer that may be null, so the length has
// to be looked at before any byte.
void ExpectVerdicts(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    PeHeaders headers;
    EXPECT_EQ(CheckWindowsProgram(c.bytes.data(), c.bytes.size(), headers), c.verdict) << c.name;
  }
}

// Many of these sit right at a limit. 17 directories need 112 + 17 * 8 = 248 bytes, just what that
// case provides. The entry point 0x117F is the last byte of a section that starts at 0x1000 and is
// 0x180 long. A virtual size of 0 is accepted because the raw size then counts instead.
TEST(WindowsProgram, ProgramsTheLoaderStarts) {
  // When an alignment changes, the rest has to follow. With sections aligned to 0x200, addresses
  // equal file offsets and the image ends at 0x600 + 0x100 = 0x700, rounded up to 0x800. With 64
  // KiB, the last section ends at 0x30010, rounded up to 0x40000.
  ExpectVerdicts({
      {"x64 console", Make(Image()), PROGRAM_OK},
      {"x86 GUI, PE32", Make(With([](Image& i) { MakeX86(i), i.subsystem = 2; })), PROGRAM_OK},
      {"ARM64", Make(With([](Image& i) { i.machine = 0xAA64; })), PROGRAM_OK},
      {"data after the image (an installer's archive)", Make(With([](Image& i) { i.length = 0x20000; })),
       PROGRAM_OK},
      {"optional header longer than its fields and directories",
       Make(With([](Image& i) { MoreHeaderRoom(i), i.optionalBytes = 280; })),
       PROGRAM_OK},
      {"no data directories", Make(With([](Image& i) { i.optionalBytes = 112, i.directories = 0; })), PROGRAM_OK},
      {"17 data directories", Make(With([](Image& i) { MoreHeaderRoom(i), i.optionalBytes = 248, i.directories = 17; })),
       PROGRAM_OK},
      {"sections aligned as in the file (below the page)",
       Make(With([](Image& i) { i.sectionAlignment = 0x200, i.entryPoint = 0x200, i.importAddress = 0x400,
                                i.sizeOfImage = 0x800,
                                i.sections = {{0x180, 0x200, 0x200, 0x200, CODE}, {0x40, 0x400, 0x200, 0x400, DATA},
                                              {0x100, 0x600, 0, 0, BSS}}; })),
       PROGRAM_OK},
      {"64 KiB file alignment", Make(With([](Image& i) { i.sectionAlignment = 0x10000, i.fileAlignment = 0x10000,
                                                        i.sizeOfHeaders = 0x10000, i.sizeOfImage = 0x40000,
                                                        i.entryPoint = 0x10000, i.importAddress = 0x20000,
                                                        i.sections = {{0x180, 0x10000, 0x10000, 0x10000, CODE},
                                                                      {0x10, 0x20000, 0, 0, BSS},
                                                                      {0x10, 0x30000, 0, 0, BSS}},
                                                        i.length = 0x20000; })),
       PROGRAM_OK},
      {"a section's size in memory from its raw size", Make(With([](Image& i) { i.sections[1].virtualSize = 0; })),
       PROGRAM_OK},
      {"entry point in the last byte of code", Make(With([](Image& i) { i.entryPoint = 0x117F; })), PROGRAM_OK},
      // Without NX_COMPAT a 32-bit process may run code from any memory it reads.
      {"x86 entry point in data, no NX_COMPAT",
       Make(With([](Image& i) { MakeX86(i), i.dllCharacteristics = 0, i.sections[0].characteristics = DATA; })),
       PROGRAM_OK},
      // A signature lies after the image, given as a file offset.
      {"certificate table after the image",
       Make(With([](Image& i) { i.certificateOffset = 0x600, i.certificateBytes = 0x100, i.length = 0x700; })),
       PROGRAM_OK},
  });
}

// The groups go roughly from the front of the file inwards: signatures, header sizes, machine and
// kind, alignment, section table, sections, length, image size, directories, entry point. Some
// files break more than one rule, so reordering the checks in CheckWindowsProgram can change a
// verdict here although the file is still refused.
TEST(WindowsProgram, WhatTheLoaderRefuses) {
  // Several limits are passed by the smallest step. 17 directories need 248 bytes where 240 are
  // given. With 248 bytes of optional header the table ends at 0x208, past the 0x200 bytes of
  // headers. A .text of 0x1001 bytes rounds up to 0x2000, so the next section would have to start
  // at 0x3000, not 0x2000. The import table ends at 0x3FF0 + 0x28 = 0x4018, past the image's
  // 0x4000. The entry point 0x1180 is the first byte after .text, although still in its page.
  ExpectVerdicts({
      {"empty", Bytes(), PROGRAM_NO_MZ},
      {"ZM", BytesOf("ZM"), PROGRAM_NO_MZ},
      {"a package", BytesOf("TIRVO LANCEUR 01"), PROGRAM_NO_MZ},
      {"MZ alone", BytesOf("MZ"), PROGRAM_NO_PE_HEADER},
      {"MS-DOS header only", Make(With([](Image& i) { i.length = 0x40; })), PROGRAM_NO_PE_HEADER},
      {"e_lfanew past the end", Make(With([](Image& i) { i.peAt = 0x5F0; })), PROGRAM_NO_PE_HEADER},
      {"e_lfanew at 4 GiB", Make(With([](Image& i) { i.peAt = 0xFFFFFFFC; })), PROGRAM_NO_PE_HEADER},
      {"e_lfanew inside the MS-DOS header", Make(With([](Image& i) { i.peAt = 0x10; })), PROGRAM_NO_PE_HEADER},
      {"no PE signature there", Make(With([](Image& i) { i.peAt = 0x100; })), PROGRAM_NO_PE_HEADER},
      {"COFF header cut short", Make(With([](Image& i) { i.length = COFF_AT + 19; })), PROGRAM_NO_PE_HEADER},

      {"no optional header", Make(With([](Image& i) { i.optionalBytes = 0; })), PROGRAM_BAD_OPTIONAL_HEADER},
      {"optional header past the end", Make(With([](Image& i) { i.length = OPTIONAL_AT + 100; })),
       PROGRAM_BAD_OPTIONAL_HEADER},
      // Shorter than the subsystem field, or holding only its first byte.
      {"optional header of 68 bytes ending the file",
       Make(With([](Image& i) { i.optionalBytes = 68, i.length = OPTIONAL_AT + 68; })), PROGRAM_BAD_OPTIONAL_HEADER},
      {"optional header of 69 bytes ending the file",
       Make(With([](Image& i) { i.optionalBytes = 69, i.length = OPTIONAL_AT + 69; })), PROGRAM_BAD_OPTIONAL_HEADER},
      {"SizeOfOptionalHeader 70", Make(With([](Image& i) { i.optionalBytes = 70; })), PROGRAM_BAD_OPTIONAL_HEADER},
      {"SizeOfOptionalHeader 0xFFFF", Make(With([](Image& i) { i.optionalBytes = 0xFFFF; })),
       PROGRAM_BAD_OPTIONAL_HEADER},
      {"PE32+ one byte short of its fields", Make(With([](Image& i) { i.optionalBytes = 111, i.directories = 0; })),
       PROGRAM_BAD_OPTIONAL_HEADER},
      {"PE32 one byte short of its fields",
       Make(With([](Image& i) { MakeX86(i), i.optionalBytes = 95, i.directories = 0; })),
       PROGRAM_BAD_OPTIONAL_HEADER},
      {"one data directory more than fit", Make(With([](Image& i) { i.directories = 17; })),
       PROGRAM_BAD_OPTIONAL_HEADER},
      {"4 billion data directories", Make(With([](Image& i) { i.directories = 0xFFFFFFFF; })),
       PROGRAM_BAD_OPTIONAL_HEADER},
      {"ROM image", Make(With([](Image& i) { i.magic = 0x107; })), PROGRAM_BAD_OPTIONAL_HEADER},

      {"DLL", Make(With([](Image& i) { i.characteristics = 0x2022; })), PROGRAM_IS_DLL},
      {"not flagged executable", Make(With([](Image& i) { i.characteristics = 0x0020; })), PROGRAM_NOT_EXECUTABLE},
      {"machine 0x1c0 (ARM)", Make(With([](Image& i) { i.machine = 0x1C0; })), PROGRAM_WRONG_MACHINE},
      {"machine 0 (any)", Make(With([](Image& i) { i.machine = 0; })), PROGRAM_WRONG_MACHINE},
      {"Itanium", Make(With([](Image& i) { i.machine = 0x200; })), PROGRAM_WRONG_MACHINE},
      {"PE32+ for x86", Make(With([](Image& i) { i.machine = 0x14C; })), PROGRAM_WRONG_KIND},
      {"PE32 for x64", Make(With([](Image& i) { MakeX86(i), i.machine = 0x8664; })), PROGRAM_WRONG_KIND},
      {"PE32 for ARM64", Make(With([](Image& i) { MakeX86(i), i.machine = 0xAA64; })), PROGRAM_WRONG_KIND},
      {"EFI application", Make(With([](Image& i) { i.subsystem = 10; })), PROGRAM_WRONG_SUBSYSTEM},
      {"native (a driver)", Make(With([](Image& i) { i.subsystem = 1; })), PROGRAM_WRONG_SUBSYSTEM},

      {"SectionAlignment 0", Make(With([](Image& i) { i.sectionAlignment = 0; })), PROGRAM_BAD_ALIGNMENT},
      {"SectionAlignment not a power of 2", Make(With([](Image& i) { i.sectionAlignment = 0x1800; })),
       PROGRAM_BAD_ALIGNMENT},
      {"FileAlignment not a power of 2", Make(With([](Image& i) { i.fileAlignment = 0x300; })),
       PROGRAM_BAD_ALIGNMENT},
      {"FileAlignment below 512", Make(With([](Image& i) { i.fileAlignment = 0x100; })), PROGRAM_BAD_ALIGNMENT},
      {"FileAlignment above 64 KiB",
       Make(With([](Image& i) { i.sectionAlignment = 0x20000, i.fileAlignment = 0x20000; })), PROGRAM_BAD_ALIGNMENT},
      {"FileAlignment above SectionAlignment", Make(With([](Image& i) { i.fileAlignment = 0x2000; })),
       PROGRAM_BAD_ALIGNMENT},
      {"SectionAlignment below the page and FileAlignment another",
       Make(With([](Image& i) { i.sectionAlignment = 0x800; })), PROGRAM_BAD_ALIGNMENT},
      {"SizeOfHeaders not a multiple of FileAlignment", Make(With([](Image& i) { i.sizeOfHeaders = 0x300; })),
       PROGRAM_BAD_ALIGNMENT},
      {"SizeOfImage not a multiple of SectionAlignment", Make(With([](Image& i) { i.sizeOfImage = 0x3E00; })),
       PROGRAM_BAD_ALIGNMENT},

      {"NumberOfSections 0xFFFF", Make(With([](Image& i) { i.declaredSections = 0xFFFF; })),
       PROGRAM_BAD_SECTION_TABLE},
      {"SizeOfHeaders 0", Make(With([](Image& i) { i.sizeOfHeaders = 0; })), PROGRAM_BAD_SECTION_TABLE},
      // The table then starts 8 bytes later than the linker wrote it.
      {"section table shifted", Make(With([](Image& i) { i.optionalBytes = 248; })), PROGRAM_BAD_SECTION_TABLE},

      {"sections out of order", Make(With([](Image& i) { i.sections[0].address = 0x2000,
                                                         i.sections[1].address = 0x1000; })),
       PROGRAM_BAD_SECTIONS},
      {"a gap between two sections", Make(With([](Image& i) { i.sections[1].address = 0x2800; })),
       PROGRAM_BAD_SECTIONS},
      {"two sections overlapping", Make(With([](Image& i) { i.sections[0].virtualSize = 0x1001; })),
       PROGRAM_BAD_SECTIONS},
      {"first section over the headers", Make(With([](Image& i) { i.sections[0].address = 0; })),
       PROGRAM_BAD_SECTIONS},
      {"raw data at an unaligned offset", Make(With([](Image& i) { i.sections[1].rawOffset = 0x401; })),
       PROGRAM_BAD_SECTIONS},
      {"raw data of an unaligned size", Make(With([](Image& i) { i.sections[1].rawBytes = 0x1F0; })),
       PROGRAM_BAD_SECTIONS},

      {"cut to 437 bytes", Make(With([](Image& i) { i.length = 437; })), PROGRAM_CUT_SHORT},
      {"cut in half", Make(With([](Image& i) { i.length = 0x300; })), PROGRAM_CUT_SHORT},
      {"last byte missing", Make(With([](Image& i) { i.length = 0x5FF; })), PROGRAM_CUT_SHORT},
      {"raw data past the end", Make(With([](Image& i) { i.sections[1].rawOffset = 0x10000; })),
       PROGRAM_CUT_SHORT},

      // A lowered section count leaves the uninitialised data out of the image.
      {"section count lowered", Make(With([](Image& i) { i.declaredSections = 2; })), PROGRAM_BAD_IMAGE_SIZE},
      {"SizeOfImage past the last section", Make(With([](Image& i) { i.sizeOfImage = 0x5000; })),
       PROGRAM_BAD_IMAGE_SIZE},
      {"SizeOfImage short of the last section", Make(With([](Image& i) { i.sizeOfImage = 0x3000; })),
       PROGRAM_BAD_IMAGE_SIZE},

      {"import table past the image", Make(With([](Image& i) { i.importAddress = 0x3FF0, i.importBytes = 0x28; })),
       PROGRAM_BAD_DATA_DIRECTORY},

      {"entry point 0", Make(With([](Image& i) { i.entryPoint = 0; })), PROGRAM_BAD_ENTRY_POINT},
      {"entry point in the headers", Make(With([](Image& i) { i.entryPoint = 0x100; })), PROGRAM_BAD_ENTRY_POINT},
      {"entry point past the code", Make(With([](Image& i) { i.entryPoint = 0x1180; })), PROGRAM_BAD_ENTRY_POINT},
      {"entry point past the image", Make(With([](Image& i) { i.entryPoint = 0x4000; })), PROGRAM_BAD_ENTRY_POINT},
      {"entry point in data", Make(With([](Image& i) { i.entryPoint = 0x2000; })), PROGRAM_ENTRY_NOT_EXECUTABLE},
      {"code not marked executable", Make(With([](Image& i) { i.sections[0].characteristics = 0x40000020; })),
       PROGRAM_ENTRY_NOT_EXECUTABLE},
      {"x86 entry point in data, NX_COMPAT",
       Make(With([](Image& i) { MakeX86(i), i.sections[0].characteristics = DATA; })), PROGRAM_ENTRY_NOT_EXECUTABLE},
  });
}

// After a refusal PeHeaders must hold the values that explain it. The same object serves all the
// calls, so the fields checked have to be written by the latest one.
TEST(WindowsProgram, HeadersForTheMessages) {
  Bytes arm = Make(With([](Image& i) { i.machine = 0x1C0; }));
  PeHeaders headers;
  // ASSERT, because the fields below mean something only if this was the reason for the refusal.
  ASSERT_EQ(CheckWindowsProgram(arm.data(), arm.size(), headers), PROGRAM_WRONG_MACHINE);
  EXPECT_EQ(headers.machine, 0x1C0u);
  Bytes efi = Make(With([](Image& i) { i.subsystem = 10; }));
  ASSERT_EQ(CheckWindowsProgram(efi.data(), efi.size(), headers), PROGRAM_WRONG_SUBSYSTEM);
  EXPECT_EQ(headers.subsystem, 10u);
  EXPECT_EQ(headers.sectionCount, 3u);
  // 0x98 + 240 = 0x188, a file offset.
  EXPECT_EQ(headers.sectionTable, OPTIONAL_AT + 240u);

  Bytes half = Make(With([](Image& i) { i.length = 0x300; }));
  ASSERT_EQ(CheckWindowsProgram(half.data(), half.size(), headers), PROGRAM_CUT_SHORT);
  // The end of the raw data that lies furthest back, .data at 0x400 + 0x200, and not the 0x300
  // bytes the file has.
  EXPECT_EQ(headers.neededBytes, 0x600u);
  // The cut falls inside the section table. Its headers end at 0x1B0, 0x1D8 and 0x200, so a file
  // of 0x1F0 bytes holds two whole ones and the count drops from the declared 3 to 2.
  Bytes table = Make(With([](Image& i) { i.length = 0x1F0; }));
  ASSERT_EQ(CheckWindowsProgram(table.data(), table.size(), headers), PROGRAM_CUT_SHORT);
  EXPECT_EQ(headers.neededBytes, 0x200u);
  // Only the whole section headers inside the file are ever read.
  EXPECT_EQ(headers.sectionCount, 2u);
  // .data ends at 0x2040, rounded up to 0x3000, so .bss at 0x4000 leaves a hole. The faulty index
  // counts from 0 and names the section after the hole.
  Bytes gap = Make(With([](Image& i) { i.sections[2].address = 0x4000; }));
  ASSERT_EQ(CheckWindowsProgram(gap.data(), gap.size(), headers), PROGRAM_BAD_SECTIONS);
  EXPECT_EQ(headers.faultyIndex, 2u);
  Bytes lowered = Make(With([](Image& i) { i.declaredSections = 2; }));
  ASSERT_EQ(CheckWindowsProgram(lowered.data(), lowered.size(), headers), PROGRAM_BAD_IMAGE_SIZE);
  // Without .bss the image ends where .data does, 0x2040 rounded up to 0x3000, while SizeOfImage
  // still says 0x4000.
  EXPECT_EQ(headers.imageEnd, 0x3000u);
}

}  // namespace

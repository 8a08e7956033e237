#include <stdint.h>

#include <gtest/gtest.h>

#include "package/windows_program.h"
#include "package_fixtures.h"

namespace {

const uint32_t PE_AT = 0x80;
const uint32_t COFF_AT = PE_AT + 4;
const uint32_t OPTIONAL_AT = COFF_AT + 20;

struct Image {
  uint32_t length = 0x400;
  uint32_t peAt = PE_AT;
  uint32_t machine = 0x8664;
  uint32_t characteristics = 0x0022;  // executable, large-address aware
  uint32_t optionalBytes = 240;
  uint32_t magic = 0x20B;
  uint32_t subsystem = 3;
};

// The headers a linker writes for a program, as far as the loader's first checks
// read, in a file of image.length bytes.
Bytes Make(const Image& image) {
  Bytes bytes(0x400, 0);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  PutUint32(bytes, 0x3C, image.peAt);
  bytes[PE_AT] = 'P';
  bytes[PE_AT + 1] = 'E';
  PutUint16(bytes, COFF_AT, image.machine);
  PutUint16(bytes, COFF_AT + 2, 1);
  PutUint16(bytes, COFF_AT + 16, image.optionalBytes);
  PutUint16(bytes, COFF_AT + 18, image.characteristics);
  PutUint16(bytes, OPTIONAL_AT, image.magic);
  PutUint16(bytes, OPTIONAL_AT + 68, image.subsystem);
  bytes.resize(image.length);
  return bytes;
}

Image With(void (*change)(Image&)) {
  Image image;
  change(image);
  return image;
}

TEST(WindowsProgram, ProgramsTheLoaderStartsAndWhatItRefuses) {
  struct Case {
    const char* name;
    Bytes bytes;
    ProgramVerdict verdict;
  };
  const Case cases[] = {
      {"x64 console", Make(Image()), PROGRAM_OK},
      {"x86 GUI, PE32", Make(With([](Image& i) { i.machine = 0x14C, i.magic = 0x10B, i.optionalBytes = 224,
                                                 i.subsystem = 2; })), PROGRAM_OK},
      {"ARM64", Make(With([](Image& i) { i.machine = 0xAA64; })), PROGRAM_OK},
      {"empty", Bytes(), PROGRAM_NO_MZ},
      {"ZM", BytesOf("ZM"), PROGRAM_NO_MZ},
      {"a package", BytesOf("TIRVO LANCEUR 01"), PROGRAM_NO_MZ},
      {"MZ alone", BytesOf("MZ"), PROGRAM_NO_PE_HEADER},
      {"MS-DOS header only", Make(With([](Image& i) { i.length = 0x40; })), PROGRAM_NO_PE_HEADER},
      {"e_lfanew past the end", Make(With([](Image& i) { i.peAt = 0x3F0; })), PROGRAM_NO_PE_HEADER},
      {"e_lfanew at 4 GiB", Make(With([](Image& i) { i.peAt = 0xFFFFFFFC; })), PROGRAM_NO_PE_HEADER},
      {"no PE signature there", Make(With([](Image& i) { i.peAt = 0x100; })), PROGRAM_NO_PE_HEADER},
      {"COFF header cut short", Make(With([](Image& i) { i.length = COFF_AT + 19; })), PROGRAM_NO_PE_HEADER},
      {"no optional header", Make(With([](Image& i) { i.optionalBytes = 0; })), PROGRAM_BAD_OPTIONAL_HEADER},
      {"optional header past the end", Make(With([](Image& i) { i.length = OPTIONAL_AT + 100; })),
       PROGRAM_BAD_OPTIONAL_HEADER},
      {"ROM image", Make(With([](Image& i) { i.magic = 0x107; })), PROGRAM_BAD_OPTIONAL_HEADER},
      {"DLL", Make(With([](Image& i) { i.characteristics = 0x2022; })), PROGRAM_IS_DLL},
      {"not flagged executable", Make(With([](Image& i) { i.characteristics = 0x0020; })), PROGRAM_NOT_EXECUTABLE},
      {"machine 0x1c0 (ARM)", Make(With([](Image& i) { i.machine = 0x1C0; })), PROGRAM_WRONG_MACHINE},
      {"machine 0 (any)", Make(With([](Image& i) { i.machine = 0; })), PROGRAM_WRONG_MACHINE},
      {"Itanium", Make(With([](Image& i) { i.machine = 0x200; })), PROGRAM_WRONG_MACHINE},
      {"EFI application", Make(With([](Image& i) { i.subsystem = 10; })), PROGRAM_WRONG_SUBSYSTEM},
      {"native (a driver)", Make(With([](Image& i) { i.subsystem = 1; })), PROGRAM_WRONG_SUBSYSTEM},
  };
  for (const Case& c : cases) {
    PeHeaders headers;
    EXPECT_EQ(CheckWindowsProgram(c.bytes.data(), c.bytes.size(), headers), c.verdict) << c.name;
  }
}

TEST(WindowsProgram, HeadersForTheMessages) {
  Bytes arm = Make(With([](Image& i) { i.machine = 0x1C0; }));
  PeHeaders headers;
  ASSERT_EQ(CheckWindowsProgram(arm.data(), arm.size(), headers), PROGRAM_WRONG_MACHINE);
  EXPECT_EQ(headers.machine, 0x1C0u);
  Bytes efi = Make(With([](Image& i) { i.subsystem = 10; }));
  ASSERT_EQ(CheckWindowsProgram(efi.data(), efi.size(), headers), PROGRAM_WRONG_SUBSYSTEM);
  EXPECT_EQ(headers.subsystem, 10u);
  // One section header is declared and lies inside the file.
  EXPECT_EQ(headers.sectionCount, 1u);
  EXPECT_EQ(headers.sectionTable, OPTIONAL_AT + 240u);
}

}  // namespace

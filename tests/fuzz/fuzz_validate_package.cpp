// libFuzzer target: any bytes as a package. A sound verdict must describe bytes
// that lie inside the buffer and a name the launcher can use, and must agree with
// the file's own fields, read here again without the validator's help.
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "package/package_format.h"

namespace {

bool IsReplacedCharacter(wchar_t unit) { return unit != L'\0' && wcschr(L"\\/:*?\"<>|", unit) != nullptr; }

uint32_t Read16(const uint8_t* bytes) { return bytes[0] | uint32_t(bytes[1]) << 8; }

uint32_t Read32(const uint8_t* bytes) {
  return bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint32_t Fnv1a(const uint8_t* bytes, size_t count) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

// Aborts unless the sound package's fields say what the image says: the magic,
// the payload right after the 26 fixed bytes and the name, its stored length
// reaching exactly to the end, and its stored hash over it.
void CheckFields(const uint8_t* data, size_t size, const InstallerImage& image, const unsigned char* buffer) {
  if (size < 30 || memcmp(data, "TIRVO LANCEUR 01", 16) != 0) abort();
  uint32_t nameLength = Read16(data + 16);
  if (nameLength < 1 || nameLength > 400 || 26 + size_t(nameLength) > size) abort();
  if (image.payload != buffer + 26 + nameLength) abort();
  uint32_t payloadLength = Read32(data + 18 + nameLength);
  if (image.payloadLength != payloadLength || 26 + size_t(nameLength) + payloadLength != size) abort();
  if (Fnv1a(data + 26 + nameLength, payloadLength) != Read32(data + 22 + nameLength)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A block of exactly the input's size, so any read past it is caught.
  ByteBuffer package = {nullptr, 0};
  if (!AllocateBuffer(package, size)) return 0;
  if (size > 0) memcpy(package.data, data, size);
  InstallerImage image;
  if (ValidatePackage(package, image)) {
    if (image.fileName[0] == L'\0') abort();
    size_t units = 0;
    for (; units < INSTALLER_NAME_UNITS && image.fileName[units] != L'\0'; ++units) {
      if (IsReplacedCharacter(image.fileName[units])) abort();
    }
    if (units > PACKAGE_MAX_NAME_BYTES) abort();
    if (image.payloadLength < PACKAGE_MIN_PAYLOAD_BYTES) abort();
    if (image.payload < package.data || image.payload + image.payloadLength != package.data + package.length) abort();
    if (image.payload[0] != 'M' || image.payload[1] != 'Z') abort();
    CheckFields(data, size, image, package.data);
  }
  ReleaseBuffer(package);
  return 0;
}

// libFuzzer target: any bytes as a package. A sound verdict must describe bytes
// that lie inside the buffer and a name the launcher can use.
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "package/package_format.h"

namespace {

bool IsReplacedCharacter(wchar_t unit) { return unit != L'\0' && wcschr(L"\\/:*?\"<>|", unit) != nullptr; }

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
  }
  ReleaseBuffer(package);
  return 0;
}

// Runs LocatePackage from wherever it is copied to and prints what it brought:
//   found <bytes> <FNV-1a of all bytes, hex> sound|damaged
//   missing
#include <windows.h>

#include <stdio.h>

#include "package/locate_package.h"
#include "package/package_format.h"

int main() {
  // The launcher's worker initialises COM before it looks for the package.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ByteBuffer package = {nullptr, 0};
  if (!LocatePackage(package)) {
    printf("missing\n");
    return 0;
  }
  InstallerImage image;
  bool sound = ValidatePackage(package, image);
  printf("found %llu %08x %s\n", static_cast<unsigned long long>(package.length),
         Fnv1a32(package.data, package.length), sound ? "sound" : "damaged");
  ReleaseBuffer(package);
  return 0;
}

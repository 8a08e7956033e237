#include "app/imaging_codecs.h"

#include <windows.h>

bool LoadImagingCodecs() {
  // Loaded for the life of the process, as GDI+ would keep them.
  return LoadLibraryExW(L"windowscodecs.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) != nullptr;
}

#pragma once
#include <windows.h>
#include <gdiplus.h>

// GDI+'s generic sans-serif family, fetched on first need and kept in g_launcher;
// null while GDI+ cannot provide it (it is asked again next time). GDI+ owns it:
// never delete it, clone it to own a family.
Gdiplus::GpFontFamily* GenericSansSerif();

// GDI+'s generic default string format, under the same rules.
Gdiplus::GpStringFormat* GenericStringFormat();

// The native image inside a GDI+ wrapper object, for the flat API; null for a null
// object or one whose creation failed. The wrapper keeps ownership.
Gdiplus::GpImage* NativeImage(Gdiplus::Image* image);

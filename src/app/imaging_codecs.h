#pragma once

// Loads the imaging codecs (windowscodecs.dll) from System32 alone, so that GDI+
// finds them loaded when it decodes a picture: Wine's GDI+ loads them by name with
// a search of its own that takes the program's folder first, and the codecs found
// there would take their own DLLs (propsys.dll) from it too. False when System32
// has none that loads: then nothing may be decoded, since GDI+ would look for them
// beside the program.
bool LoadImagingCodecs();

#pragma once
#include "package/byte_buffer.h"
#include "package/path_buffer.h"

// When the program's folder is the shell's temporary folder for a zip (its last
// component starts with "Temp", holds '_', is at least 10 units long and ends with
// ".zip", ASCII case folded), copies the archive's file name, the text after the
// first '_', into archiveName and returns true. Otherwise returns false and leaves
// archiveName alone. programFolder has no trailing backslash.
bool ArchiveNameFromFolder(const wchar_t* programFolder, PathBuffer& archiveName);

// Brings the package's bytes into package, which must be empty: the file beside the
// program if it can be read whole, else the entry of the archive the program was
// started from, in the first known folder whose archive yields it. True: package
// holds the bytes (not yet validated). False: no package; package is empty.
bool LocatePackage(ByteBuffer& package);

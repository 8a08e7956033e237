#pragma once
#include <stdint.h>

// The running program's own image as the loader mapped it, against a file that
// claims to be it.

// SizeOfHeaders of the image mapped at image, whose headers the loader has judged
// sound: how many of its first bytes are the file's own.
uint32_t MappedHeaderBytes(const unsigned char* image);

// True when file (the first fileLength bytes of a file) begins with the headers of
// the image the loader mapped at image, loaded at loadAddress: byte for byte over
// SizeOfHeaders, but for ImageBase, which the loader rewrites to loadAddress when it
// moves the image from its preferred address: the mapped one must be the file's, or
// loadAddress. False for a shorter file.
bool FileHoldsMappedHeaders(const unsigned char* image, uint64_t loadAddress, const unsigned char* file,
                            uint64_t fileLength);

#pragma once
#include <stdint.h>

// 32-bit FNV-1a over count bytes.
uint32_t Fnv1a32(const unsigned char* bytes, uint64_t count);

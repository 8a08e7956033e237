#pragma once
#include <stdint.h>
#include <string>

// A size as messages show it: the exact count with thousands separators, then
// in the largest binary unit it reaches, rounded ("536,870,911 bytes (512 MiB)",
// "1,536 bytes (1.5 KiB)"); below 1 KiB the count alone ("1 byte", "30 bytes").
std::string DescribeSize(uint64_t bytes);

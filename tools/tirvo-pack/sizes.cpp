/*
 * Words a byte count exactly, then scaled by 1024 until it drops below that or reaches TiB.
 */
#include "sizes.h"

#include <stdio.h>

namespace {

std::string WithSeparators(uint64_t count) {
  std::string digits = std::to_string(count);
  // Goes from the right, so an insertion never shifts a later position: 1234567 gets commas at 4,
  // then at 1.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

std::string DescribeSize(uint64_t bytes) {
  std::string exact = WithSeparators(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  int unit = -1;
  double scaled = static_cast<double>(bytes);
  while (unit < 3 && scaled >= 1024) {
    scaled /= 1024;
    ++unit;
  }
  if (unit < 0) return exact;
  // One decimal while it tells something; a figure of ten or more reads better whole.
  char rounded[32];
  // From 9.95 on, one decimal could round up to "10.0".
  snprintf(rounded, sizeof rounded, scaled < 9.95 ? "%.1f" : "%.0f", scaled);
  std::string shown = rounded;
  if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0) shown.resize(shown.size() - 2);
  return exact + " (" + shown + " " + units[unit] + ")";
}

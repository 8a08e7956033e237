#pragma once
#include <stdint.h>

// The smallest installer window taken for the hand-off, in pixels, each way.
const int32_t INSTALLER_WINDOW_MIN_SIDE = 50;

// The class of the system's dialog boxes: L"#32770".
extern const wchar_t DIALOG_CLASS_NAME[];

// True when a window rectangle (screen coordinates, frame included) is at least
// INSTALLER_WINDOW_MIN_SIDE wide and high.
bool IsInstallerWindowSize(int32_t left, int32_t top, int32_t right, int32_t bottom);

// The identity test used when the installer's process ID is unknown: the class is
// exactly "#32770" and the title contains the product word, case-sensitively.
bool IsProductDialog(const wchar_t* className, const wchar_t* title);

// An order-free summary of a set of windows, each named by its handle and its owner
// process. Starts as {} for the empty set. Two sets with the same summary are equal
// but for odds of about one in 2^64.
struct WindowSet {
  uint32_t count;
  uint64_t sum;
};

// Adds one window, not yet in set.
void AddToWindowSet(WindowSet& set, uint64_t window, uint32_t owner);

bool SameWindowSet(const WindowSet& a, const WindowSet& b);

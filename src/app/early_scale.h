#pragma once

// The screen's scale, measured on a short-lived thread of its own from the
// entry on. The first question put to the screen is the dearest step of the
// window's start-up (under Wine, the display driver's own start-up); asked there,
// it runs beside the late imports' binding, GDI+'s start-up and the picture rather
// than after them.

// Starts measuring (MeasureScale) on a thread. Called once the DLL search is
// narrowed, since the screen's first use loads the display driver's libraries.
// False when no thread could be had: FinishEarlyScale then measures itself.
bool StartEarlyScale();

// The screen's LOGPIXELSY over 96: waits for the thread StartEarlyScale started,
// or measures on the calling thread when none was. Called once; harmless without
// StartEarlyScale.
float FinishEarlyScale();

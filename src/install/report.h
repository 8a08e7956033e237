#pragma once
#include <windows.h>

#include "install/launch_outcome.h"

// Room for the longest formatted launch failure (62 units) and its NUL.
const int LAUNCH_FAILURE_TEXT_UNITS = 64;

// Hands a failure text to the UI thread: copies it into g_launcher.errorText, cut to
// 1023 units, then posts WMU_SHOW_ERROR to g_launcher.window. At most once per run.
void ReportFailure(const wchar_t* text);

// Formats TXT_BLOCKED or TXT_START_FAILED (by outcome) in the chosen language with
// errorCode in place of its %u, into text of LAUNCH_FAILURE_TEXT_UNITS units.
void FormatLaunchFailure(LaunchOutcome outcome, DWORD errorCode, wchar_t* text);

// Reports TXT_NOT_TRUSTED in the chosen language with code (an HRESULT) in place of
// its %08X.
void ReportNotTrusted(uint32_t code);

// Ends the run after its launch: posts WMU_CLOSE when the installer started or the
// user cancelled, and reports the formatted failure otherwise.
void ReportLaunchOutcome(const LaunchResult& result);

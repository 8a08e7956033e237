/*
 * Turns launch and trust failures into text in the chosen language and passes it through
 * g_launcher and posted messages, so the caller does not wait for the window.
 */
#include "install/report.h"

#include "app/launcher_state.h"
#include "text/texts.h"

void ReportFailure(const wchar_t* text) {
  // Copied before the post, because callers pass stack buffers that are gone when the message is
  // handled.
  lstrcpynW(g_launcher.errorText, text, ERROR_TEXT_UNITS);
  PostMessageW(g_launcher.window, WMU_SHOW_ERROR, 0, 0);
}

void FormatLaunchFailure(LaunchOutcome outcome, DWORD errorCode, wchar_t* text) {
  TextId id = outcome == LAUNCH_OUTCOME_BLOCKED ? TXT_BLOCKED : TXT_START_FAILED;
  // wsprintfW is given no size: a longer translation needs a larger LAUNCH_FAILURE_TEXT_UNITS.
  wsprintfW(text, GetText(id, g_launcher.isFrench), errorCode);
}

void ReportNotTrusted(uint32_t code) {
  wchar_t text[ERROR_TEXT_UNITS];
  wsprintfW(text, GetText(TXT_NOT_TRUSTED, g_launcher.isFrench), code);
  ReportFailure(text);
}

void ReportLaunchOutcome(const LaunchResult& result) {
  // Code 1223 closes quietly; 225 shows TXT_BLOCKED with 225 in it.
  LaunchOutcome outcome = ClassifyLaunch(result);
  if (outcome == LAUNCH_OUTCOME_CLOSE) {
    PostMessageW(g_launcher.window, WMU_CLOSE, 0, 0);
    return;
  }
  wchar_t text[LAUNCH_FAILURE_TEXT_UNITS];
  FormatLaunchFailure(outcome, result.errorCode, text);
  ReportFailure(text);
}

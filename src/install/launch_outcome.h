#pragma once
#include <stdint.h>

// What the shell said about the launch of the installer.
struct LaunchResult {
  bool started;        // ShellExecuteExW reported success
  uint32_t errorCode;  // GetLastError() right after a failed launch; 0 when started
};

// How a run ends after its launch.
enum LaunchOutcome {
  LAUNCH_OUTCOME_CLOSE,         // the run ends quietly: started, or cancelled by the user
  LAUNCH_OUTCOME_BLOCKED,       // Windows' protection refused the file: TXT_BLOCKED
  LAUNCH_OUTCOME_START_FAILED,  // any other failure: TXT_START_FAILED
};

// A started launch and ERROR_CANCELLED end quietly; ERROR_VIRUS_INFECTED and
// ERROR_VIRUS_DELETED are "blocked"; every other code is a failed start.
LaunchOutcome ClassifyLaunch(const LaunchResult& result);

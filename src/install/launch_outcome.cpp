#include "install/launch_outcome.h"

#ifdef _WIN32
#include <winerror.h>
#endif
// The host tree has no Windows headers, and mingw-w64's winerror.h lacks the two
// codes of the system's malware protection; these are the SDK's values.
#ifndef ERROR_VIRUS_INFECTED
#define ERROR_VIRUS_INFECTED 225L
#endif
#ifndef ERROR_VIRUS_DELETED
#define ERROR_VIRUS_DELETED 226L
#endif
#ifndef ERROR_CANCELLED
#define ERROR_CANCELLED 1223L
#endif

LaunchOutcome ClassifyLaunch(const LaunchResult& result) {
  if (result.started || result.errorCode == ERROR_CANCELLED) return LAUNCH_OUTCOME_CLOSE;
  if (result.errorCode == ERROR_VIRUS_INFECTED || result.errorCode == ERROR_VIRUS_DELETED) {
    return LAUNCH_OUTCOME_BLOCKED;
  }
  return LAUNCH_OUTCOME_START_FAILED;
}

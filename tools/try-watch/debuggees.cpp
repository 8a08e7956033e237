/*
 * Keeps a table of processes that only grows: ending one clears its running flag and leaves the
 * record in place. Indexes therefore stay valid as parent links after a process has ended, while
 * lookups by ID see running records only. A parent's index is lower than its child's.
 */
#include "debuggees.h"

int AddDebuggee(Debuggees& debuggees, uint32_t id, uint32_t parentId) {
  if (debuggees.count >= MAX_DEBUGGEES) return -1;
  int index = debuggees.count++;
  Debuggee& record = debuggees.records[index];
  record = Debuggee{id, index == 0 ? -1 : RunningDebuggee(debuggees, parentId), true, false, false};
  return index;
}

int RunningDebuggee(const Debuggees& debuggees, uint32_t id) {
  // The newest first: an ended record may carry the same ID.
  for (int i = debuggees.count - 1; i >= 0; --i)
    if (debuggees.records[i].running && debuggees.records[i].id == id) return i;
  return -1;
}

void EndDebuggee(Debuggees& debuggees, uint32_t id) {
  int index = RunningDebuggee(debuggees, id);
  if (index >= 0) debuggees.records[index].running = false;
}

bool IsRunningDescendant(const Debuggees& debuggees, uint32_t id) {
  int index = RunningDebuggee(debuggees, id);
  // Refuses both an unknown ID (-1) and the launcher itself (0).
  if (index <= 0) return false;
  while (index > 0) index = debuggees.records[index].parent;
  // The climb ends at 0, or at -1 where a creator was not known.
  return index == 0;
}

bool IsInstaller(const Debuggees& debuggees, int index) {
  for (int i = 1; i < debuggees.count; ++i)
    if (debuggees.records[i].parent == 0) return i == index;
  return false;
}

bool TakeFirstBreakpoint(Debuggees& debuggees, uint32_t id, bool wow64) {
  int index = RunningDebuggee(debuggees, id);
  if (index < 0) return true;
  bool& seen = wow64 ? debuggees.records[index].wow64BreakpointSeen : debuggees.records[index].breakpointSeen;
  if (seen) return false;
  seen = true;
  return true;
}

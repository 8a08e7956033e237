#pragma once
#include <stdint.h>

// The processes the watcher debugs, as its debug events tell of them: the
// launcher, then each process it or one of its descendants creates, from the
// creation event to the exit event. Windows reuses the IDs of ended processes,
// and a process's parent ID may name a process that has ended since (Wine's own
// services outlive the program that started them, whose ID the launcher may
// then get), so only these events say which processes are the launcher's: a
// process no event told of is never one of them, whatever its parent ID.
const int MAX_DEBUGGEES = 1024;

struct Debuggee {
  uint32_t id;
  int parent;  // the record of the process that created it; -1 for the launcher
  bool running;
  // Each process stops once at a breakpoint for its debugger as it starts; a
  // 32-bit one on 64-bit Windows once more, at WoW64's own.
  bool breakpointSeen;
  bool wow64BreakpointSeen;
};

// In the order of creation: a process's creator comes before it.
struct Debuggees {
  Debuggee records[MAX_DEBUGGEES];
  int count;
};

// Records the creation of the process id by the process that had parentId: the
// first record is the launcher, and the creator of any later one is the running
// process of that ID (it cannot have ended before its child's creation was
// told), or none when no running record has it. Returns the new record's index;
// -1, with nothing recorded, when the table is full.
int AddDebuggee(Debuggees& debuggees, uint32_t id, uint32_t parentId);

// The index of the running process id, or -1.
int RunningDebuggee(const Debuggees& debuggees, uint32_t id);

// Marks the running process id as ended; its ID may then name another process.
void EndDebuggee(Debuggees& debuggees, uint32_t id);

// True when id is a running process that the launcher started, or that one of
// its descendants started, even one that has ended since.
bool IsRunningDescendant(const Debuggees& debuggees, uint32_t id);

// True for the installer's record: the first process the launcher itself created.
bool IsInstaller(const Debuggees& debuggees, int index);

// True when a breakpoint of the running process id (wow64: WoW64's own) is its
// first of that kind, which the debugger takes; every other is the program's own.
// True also for a process the table had no room for, whose breakpoints cannot be
// told apart: passed on as the program's, its first would end it.
bool TakeFirstBreakpoint(Debuggees& debuggees, uint32_t id, bool wow64);

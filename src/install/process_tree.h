#pragma once
#include <stddef.h>
#include <stdint.h>

// One process as a process snapshot lists it.
struct ProcessRecord {
  uint32_t processId;
  uint32_t parentProcessId;  // the ID its parent had when it was created
  uint64_t creationTime;     // in FILETIME units; 0 when it could not be read
};

// How a parent ID is trusted.
enum DescentRule {
  // The parent ID alone links a process to its parent: what could descend,
  // before any creation time is read.
  DESCENT_BY_PARENT_ID,
  // A process is also created no earlier than the process holding its parent
  // ID: Windows reuses the IDs of ended processes, so a parent ID can name a
  // later, unrelated process. The snapshot must list the root with
  // rootCreationTime; otherwise the ID no longer names the root (it ended, or
  // its ID went to another process) and nothing descends from it.
  DESCENT_BY_CREATION_TIME,
};

// The most descendants FindDescendants gives.
const size_t PROCESS_DESCENDANTS_MAX = 64;

// True when list holds a record of processId.
bool ListsProcess(const ProcessRecord* list, size_t count, uint32_t processId);

// Copies into descendants the records of the processes that descend from the
// process rootId, through any number of generations, under rule; a record whose
// creationTime is 0 never descends under DESCENT_BY_CREATION_TIME, and nothing
// descends from rootId 0. Parents come
// before their children; records past capacity are left out. Returns how many were
// copied (0 to capacity).
size_t FindDescendants(const ProcessRecord* records, size_t count, uint32_t rootId,
                       uint64_t rootCreationTime, DescentRule rule, ProcessRecord* descendants,
                       size_t capacity);

#pragma once
#include <stddef.h>
#include <stdint.h>

// One process as a process snapshot lists it.
struct ProcessRecord {
  uint32_t processId;
  uint32_t parentProcessId;  // the ID its parent had when it was created
  uint64_t creationTime;     // in FILETIME units; 0 when unread or unreadable
};

// Gives the creation time of processId in FILETIME units, 0 when it cannot be read.
typedef uint64_t (*CreationTimeReader)(uint32_t processId, void* context);

// True when list holds a record of processId.
bool ListsProcess(const ProcessRecord* list, size_t count, uint32_t processId);

// Moves to the front of records, parents before their children, the records of the
// processes that descend from the process rootId created at rootCreationTime,
// through any number of generations, and returns how many there are; the other
// records keep no order. Windows reuses the IDs of ended processes, so a parent ID
// can name a later, unrelated process: a process only descends from the holder of
// its parent ID when it was created no earlier than that holder, and one whose
// creation time cannot be read descends from nothing. The root must be listed and,
// when its own time can be read, have been created at rootCreationTime: otherwise
// the ID no longer names it (it ended, or its ID went to another process) and
// nothing descends from it; nothing descends from rootId 0 or rootCreationTime 0.
// Generation by generation, readTime is asked for the time of the root and of each
// record whose parent ID names a process already found to descend, once per record,
// and the answer is stored in its creationTime; no other record's time is read. No
// count of records or of descendants is too large.
size_t GatherDescendants(ProcessRecord* records, size_t count, uint32_t rootId, uint64_t rootCreationTime,
                         CreationTimeReader readTime, void* context);

#include "install/process_tree.h"

namespace {

bool IsChildOf(const ProcessRecord& candidate, const ProcessRecord& parent, DescentRule rule) {
  if (candidate.parentProcessId != parent.processId) return false;
  if (rule == DESCENT_BY_PARENT_ID) return true;
  // Equal times count: a child can start within one tick of its parent's clock.
  return candidate.creationTime != 0 && candidate.creationTime >= parent.creationTime;
}

// True when the snapshot still lists the root as the process created at rootCreationTime.
bool HoldsRoot(const ProcessRecord* records, size_t count, uint32_t rootId, uint64_t rootCreationTime) {
  if (rootCreationTime == 0) return false;
  for (size_t i = 0; i < count; ++i)
    if (records[i].processId == rootId) return records[i].creationTime == rootCreationTime;
  return false;
}

}  // namespace

bool ListsProcess(const ProcessRecord* list, size_t count, uint32_t processId) {
  for (size_t i = 0; i < count; ++i)
    if (list[i].processId == processId) return true;
  return false;
}

size_t FindDescendants(const ProcessRecord* records, size_t count, uint32_t rootId,
                       uint64_t rootCreationTime, DescentRule rule, ProcessRecord* descendants,
                       size_t capacity) {
  if (rootId == 0) return 0;
  if (rule == DESCENT_BY_CREATION_TIME && !HoldsRoot(records, count, rootId, rootCreationTime)) return 0;
  ProcessRecord root = {rootId, 0, rootCreationTime};
  // Generation by generation: each pass looks for children of the root or of the
  // descendants found so far, until a pass finds none (a chain of reused IDs can
  // loop, which the ListsProcess test ends).
  size_t found = 0;
  for (bool grew = true; grew && found < capacity;) {
    grew = false;
    for (size_t i = 0; i < count && found < capacity; ++i) {
      const ProcessRecord& candidate = records[i];
      if (candidate.processId == rootId || ListsProcess(descendants, found, candidate.processId)) continue;
      bool child = IsChildOf(candidate, root, rule);
      for (size_t d = 0; !child && d < found; ++d) child = IsChildOf(candidate, descendants[d], rule);
      if (!child) continue;
      descendants[found++] = candidate;
      grew = true;
    }
  }
  return found;
}

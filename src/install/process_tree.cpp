#include "install/process_tree.h"

namespace {

void Swap(ProcessRecord& a, ProcessRecord& b) {
  ProcessRecord kept = a;
  a = b;
  b = kept;
}

// The record of the process among parents that candidate names as its parent, or null.
const ProcessRecord* ParentAmong(const ProcessRecord& candidate, const ProcessRecord* parents, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (parents[i].processId == candidate.parentProcessId) return &parents[i];
  return nullptr;
}

}  // namespace

bool ListsProcess(const ProcessRecord* list, size_t count, uint32_t processId) {
  for (size_t i = 0; i < count; ++i)
    if (list[i].processId == processId) return true;
  return false;
}

size_t GatherDescendants(ProcessRecord* records, size_t count, uint32_t rootId, uint64_t rootCreationTime,
                         CreationTimeReader readTime, void* context) {
  if (rootId == 0 || rootCreationTime == 0) return 0;
  size_t rootAt = 0;
  while (rootAt < count && records[rootAt].processId != rootId) ++rootAt;
  if (rootAt == count) return 0;
  // An installer that runs elevated as another user may refuse to be opened by ID;
  // its listing alone then stands for it.
  uint64_t listedTime = readTime(rootId, context);
  if (listedTime != 0 && listedTime != rootCreationTime) return 0;
  // The root waits past the end, out of the search; descendants gather at the front.
  Swap(records[rootAt], records[count - 1]);
  ProcessRecord& root = records[count - 1];
  root.creationTime = rootCreationTime;
  const size_t others = count - 1;

  // A record is looked at only once the holder of its parent ID is known to
  // descend: the subtree of an older process that still names the root's ID as its
  // parent costs one read, however large it is.
  const ProcessRecord* parents = &root;
  size_t parentCount = 1;
  size_t found = 0;
  while (parentCount != 0) {
    const size_t generationStart = found;
    for (size_t i = found; i < others; ++i) {
      const ProcessRecord* parent = ParentAmong(records[i], parents, parentCount);
      if (parent == nullptr) continue;
      records[i].creationTime = readTime(records[i].processId, context);
      // Equal times count: a child can start within one tick of its parent's clock.
      if (records[i].creationTime == 0 || records[i].creationTime < parent->creationTime) continue;
      Swap(records[i], records[found]);
      ++found;
    }
    parents = records + generationStart;
    parentCount = found - generationStart;
  }
  return found;
}

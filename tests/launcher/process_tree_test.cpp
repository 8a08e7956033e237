#include <gtest/gtest.h>

#include <vector>

#include "install/process_tree.h"

namespace {

const uint32_t ROOT = 100;
const uint64_t ROOT_TIME = 5000;
const ProcessRecord ROOT_RECORD = {ROOT, 4, ROOT_TIME};

std::vector<uint32_t> Descendants(std::vector<ProcessRecord> records, DescentRule rule,
                                  size_t capacity = PROCESS_DESCENDANTS_MAX, uint32_t root = ROOT,
                                  uint64_t rootTime = ROOT_TIME) {
  ProcessRecord found[PROCESS_DESCENDANTS_MAX];
  size_t count = FindDescendants(records.data(), records.size(), root, rootTime, rule, found, capacity);
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < count; ++i) ids.push_back(found[i].processId);
  return ids;
}

TEST(ProcessTree, DescendantsThroughGenerationsParentsFirst) {
  struct Case {
    const char* name;
    std::vector<ProcessRecord> records;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"installer started nothing", {ROOT_RECORD, {8, 4, 10}, {12, 8, 6000}}, {}},
      {"child", {{8, 4, 10}, ROOT_RECORD, {200, ROOT, 5100}}, {200}},
      // Listed before its parent, found in the next generation.
      {"grandchild first", {{300, 200, 5200}, ROOT_RECORD, {200, ROOT, 5100}}, {200, 300}},
      {"three generations and a sibling",
       {ROOT_RECORD, {200, ROOT, 5100}, {201, ROOT, 5150}, {300, 200, 5200}, {400, 300, 5300}},
       {200, 201, 300, 400}},
      {"created in the same clock tick as its parent", {ROOT_RECORD, {200, ROOT, ROOT_TIME}}, {200}},
      // An older process whose parent had the installer's ID before it was reused.
      {"orphan older than the installer", {{200, ROOT, 4000}, ROOT_RECORD}, {}},
      // 300 was started by an earlier holder of ID 200, before the installer's child got it;
      // so was 400, from 300.
      {"parent ID reused by a descendant",
       {ROOT_RECORD, {200, ROOT, 5100}, {300, 200, 3000}, {400, 300, 3500}}, {200}},
      {"creation time unreadable", {ROOT_RECORD, {200, ROOT, 0}, {300, 200, 5200}}, {}},
      {"unrelated program started later", {ROOT_RECORD, {8, 4, 10}, {500, 8, 5100}}, {}},
      {"root's ID now names a later process", {{ROOT, 4, 9000}, {200, ROOT, 9100}}, {}},
      {"root no longer listed", {{200, ROOT, 5100}}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Descendants(c.records, DESCENT_BY_CREATION_TIME), c.expected) << c.name;
  }
}

TEST(ProcessTree, ParentIdsAloneGiveEveryCandidate) {
  // What the time rule then sorts out: no times are needed, reused IDs and loops included.
  std::vector<ProcessRecord> records = {{ROOT, 4, 0},      {200, ROOT, 0}, {300, 200, 0},
                                        {400, 500, 0},     {500, 400, 0},  {600, 400, 0},
                                        {700, 300, 0}};
  EXPECT_EQ(Descendants(records, DESCENT_BY_PARENT_ID, PROCESS_DESCENDANTS_MAX, ROOT, 0),
            (std::vector<uint32_t>{200, 300, 700}));
  EXPECT_TRUE(Descendants(records, DESCENT_BY_CREATION_TIME, PROCESS_DESCENDANTS_MAX, ROOT, 0).empty());
}

TEST(ProcessTree, NothingDescendsFromAnUnknownInstaller) {
  // The System Idle process lists itself as its own parent, with ID 0.
  std::vector<ProcessRecord> records = {{0, 0, 0}, {4, 0, 1}, {8, 4, 10}};
  EXPECT_TRUE(Descendants(records, DESCENT_BY_PARENT_ID, PROCESS_DESCENDANTS_MAX, 0, 0).empty());
  EXPECT_TRUE(Descendants(records, DESCENT_BY_CREATION_TIME, PROCESS_DESCENDANTS_MAX, 0, 1).empty());
}

TEST(ProcessTree, StopsAtCapacity) {
  std::vector<ProcessRecord> records = {ROOT_RECORD, {200, ROOT, 5100}, {201, ROOT, 5100},
                                        {300, 200, 5200}};
  EXPECT_EQ(Descendants(records, DESCENT_BY_CREATION_TIME, 2), (std::vector<uint32_t>{200, 201}));
  EXPECT_TRUE(Descendants(records, DESCENT_BY_CREATION_TIME, 0).empty());
}

}  // namespace

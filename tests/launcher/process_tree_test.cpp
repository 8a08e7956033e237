#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "install/process_tree.h"

namespace {

const uint32_t ROOT = 100;
const uint64_t ROOT_TIME = 5000;
const ProcessRecord ROOT_RECORD = {ROOT, 4, ROOT_TIME};

// The processes of a table as the system would answer for them: each record's
// creationTime is what reading its time gives (0: it cannot be read).
struct Machine {
  std::map<uint32_t, uint64_t> times;
  std::vector<uint32_t> reads;  // in the order asked
};

uint64_t ReadTableTime(uint32_t processId, void* context) {
  Machine* machine = static_cast<Machine*>(context);
  machine->reads.push_back(processId);
  auto it = machine->times.find(processId);
  return it == machine->times.end() ? 0 : it->second;
}

struct Walk {
  std::vector<uint32_t> descendants;
  std::vector<uint32_t> reads;
};

Walk Descendants(const std::vector<ProcessRecord>& table, uint32_t root = ROOT, uint64_t rootTime = ROOT_TIME) {
  Machine machine;
  std::vector<ProcessRecord> records;
  for (const ProcessRecord& record : table) {
    machine.times[record.processId] = record.creationTime;
    // As a snapshot lists them: no time read yet.
    records.push_back({record.processId, record.parentProcessId, 0});
  }
  size_t count = GatherDescendants(records.data(), records.size(), root, rootTime, ReadTableTime, &machine);
  Walk walk;
  for (size_t i = 0; i < count; ++i) {
    walk.descendants.push_back(records[i].processId);
    EXPECT_EQ(records[i].creationTime, machine.times[records[i].processId]) << "the time read is kept";
  }
  walk.reads = machine.reads;
  return walk;
}

// Records root's descendants need not be near: count unrelated processes first.
std::vector<ProcessRecord> Crowd(size_t count, uint32_t firstId, uint32_t parentId, uint64_t time) {
  std::vector<ProcessRecord> records;
  for (size_t i = 0; i < count; ++i) records.push_back({uint32_t(firstId + 4 * i), parentId, time});
  return records;
}

std::vector<ProcessRecord> Join(std::vector<ProcessRecord> a, const std::vector<ProcessRecord>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An Explorer-like orphan older than the installer, whose parent once had the
// installer's ID, with 70 processes of its own (started after the installer, as a
// long-lived shell's are), all listed before the installer's real child.
std::vector<ProcessRecord> OrphanWithSeventyDescendantsFirst() {
  std::vector<ProcessRecord> records = {{200, ROOT, 4000}};
  records = Join(records, Crowd(70, 1000, 200, 6000));
  records.push_back(ROOT_RECORD);
  records.push_back({900, ROOT, 5100});
  return records;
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
      {"orphan older than the installer, 70 descendants listed first, the child last",
       OrphanWithSeventyDescendantsFirst(), {900}},
      // A terminal server lists more processes than any fixed snapshot would hold,
      // the newest last: the installer and its child.
      {"5,000 records, the installer and its child last",
       Join(Crowd(4998, 1000, 4, 10), {ROOT_RECORD, {900, ROOT, 5100}}), {900}},
      // 300 was started by an earlier holder of ID 200, before the installer's child got it;
      // so was 400, from 300.
      {"parent ID reused by a descendant",
       {ROOT_RECORD, {200, ROOT, 5100}, {300, 200, 3000}, {400, 300, 3500}}, {200}},
      // 300 is younger than the installer but older than 200: started by an earlier
      // holder of ID 200, which itself came after the installer.
      {"parent ID reused after the installer started", {ROOT_RECORD, {200, ROOT, 5100}, {300, 200, 5050}}, {200}},
      // Reused IDs that name each other: no generation ever reaches them.
      {"loop of reused IDs beside the tree",
       {ROOT_RECORD, {200, ROOT, 5100}, {400, 500, 6000}, {500, 400, 6000}, {700, 200, 5200}}, {200, 700}},
      {"creation time unreadable", {ROOT_RECORD, {200, ROOT, 0}, {300, 200, 5200}}, {}},
      {"unrelated program started later", {ROOT_RECORD, {8, 4, 10}, {500, 8, 5100}}, {}},
      {"root's ID now names a later process", {{ROOT, 4, 9000}, {200, ROOT, 9100}}, {}},
      // Elevated as another user, it may refuse to be opened by ID; its children are
      // still judged by their own times.
      {"root's own time unreadable", {{ROOT, 4, 0}, {200, ROOT, 5100}, {300, ROOT, 4000}}, {200}},
      {"root no longer listed", {{200, ROOT, 5100}}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Descendants(c.records).descendants, c.expected) << c.name;
  }
}

TEST(ProcessTree, ReadsTimesOnlyOnceTheParentDescends) {
  // The root, then the orphan and the child, whose parent ID is the root's; none of
  // the orphan's 70.
  EXPECT_EQ(Descendants(OrphanWithSeventyDescendantsFirst()).reads, (std::vector<uint32_t>{ROOT, 200, 900}));
  EXPECT_EQ(Descendants(Join(Crowd(4998, 1000, 4, 10), {ROOT_RECORD, {900, ROOT, 5100}})).reads,
            (std::vector<uint32_t>{ROOT, 900}));
}

TEST(ProcessTree, NothingDescendsFromAnUnknownInstaller) {
  // The System Idle process lists itself as its own parent, with ID 0.
  std::vector<ProcessRecord> records = {{0, 0, 0}, {4, 0, 1}, {8, 4, 10}};
  EXPECT_TRUE(Descendants(records, 0, 1).descendants.empty());
  EXPECT_TRUE(Descendants(records, 4, 0).descendants.empty());
  EXPECT_TRUE(Descendants({}, ROOT, ROOT_TIME).descendants.empty());
}

}  // namespace

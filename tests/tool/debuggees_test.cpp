// The watcher's account of the processes it debugs, from the debug events alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debuggees.h"

namespace {

const uint32_t WATCHER = 8, LAUNCHER = 40;

// One debug event: the creation of id by the holder of parentId, or the exit of id.
struct Event {
  bool created;
  uint32_t id;
  uint32_t parentId;
};
Event Created(uint32_t id, uint32_t parentId) { return {true, id, parentId}; }
Event Exited(uint32_t id) { return {false, id, 0}; }

struct Case {
  const char* name;
  std::vector<Event> events;  // after the launcher's own creation
  std::vector<uint32_t> descendants;
  std::vector<uint32_t> others;  // running or not, none of the launcher's
  int installer;                 // the installer's record, -1 for none
};

TEST(Debuggees, OnlyWhatTheEventsToldOfIsTheLaunchers) {
  const Case cases[] = {
      // Wine's services outlive the program that started them, and the
      // launcher may get that program's ID: no event told of them.
      {"a service whose parent ID is now the launcher's", {Created(60, LAUNCHER)}, {60}, {56, 52}, 1},
      {"the installer and its child", {Created(60, LAUNCHER), Created(64, 60)}, {60, 64}, {LAUNCHER}, 1},
      // A bootstrapper that ends while its wizard runs on.
      {"a wizard whose creator ended", {Created(60, LAUNCHER), Created(64, 60), Exited(60)}, {64}, {60}, 1},
      {"an ended installer's ID, now an outside process's", {Created(60, LAUNCHER), Exited(60)}, {}, {60}, 1},
      // Then the new holder of an ID is the one its children descend from.
      {"an ended process's ID, now another of the run's",
       {Created(60, LAUNCHER), Created(64, 60), Exited(64), Created(64, 60), Created(68, 64)},
       {60, 64, 68}, {}, 1},
      // The launcher's first child is the installer, whatever comes after.
      {"a grandchild before the launcher's second child",
       {Created(60, LAUNCHER), Created(64, 60), Created(68, LAUNCHER)}, {60, 64, 68}, {}, 1},
      {"a process whose creator is no process of the run", {Created(72, 56), Created(60, LAUNCHER)}, {60}, {72}, 2},
      {"no installer yet", {}, {}, {LAUNCHER}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static Debuggees debuggees;
    debuggees = {};
    ASSERT_EQ(0, AddDebuggee(debuggees, LAUNCHER, WATCHER));
    for (const Event& event : c.events) {
      if (event.created) ASSERT_GE(AddDebuggee(debuggees, event.id, event.parentId), 0);
      else EndDebuggee(debuggees, event.id);
    }
    for (uint32_t id : c.descendants) EXPECT_TRUE(IsRunningDescendant(debuggees, id)) << id;
    for (uint32_t id : c.others) EXPECT_FALSE(IsRunningDescendant(debuggees, id)) << id;
    for (int i = 0; i < debuggees.count; ++i) EXPECT_EQ(i == c.installer, IsInstaller(debuggees, i)) << i;
  }
}

TEST(Debuggees, EachProcessHasItsOwnFirstBreakpoints) {
  static Debuggees debuggees;
  debuggees = {};
  AddDebuggee(debuggees, LAUNCHER, WATCHER);
  AddDebuggee(debuggees, 60, LAUNCHER);
  // The native breakpoint and WoW64's, each once; later ones are the program's.
  EXPECT_TRUE(TakeFirstBreakpoint(debuggees, 60, false));
  EXPECT_TRUE(TakeFirstBreakpoint(debuggees, 60, true));
  EXPECT_FALSE(TakeFirstBreakpoint(debuggees, 60, false));
  EXPECT_FALSE(TakeFirstBreakpoint(debuggees, 60, true));
  // A new process with an ended one's ID stops at its own first breakpoint:
  // passed on as the program's, it would end it.
  EndDebuggee(debuggees, 60);
  AddDebuggee(debuggees, 60, LAUNCHER);
  EXPECT_TRUE(TakeFirstBreakpoint(debuggees, 60, false));
  EXPECT_FALSE(TakeFirstBreakpoint(debuggees, 60, false));
}

TEST(Debuggees, AFullTableRecordsNoMore) {
  static Debuggees debuggees;
  debuggees = {};
  AddDebuggee(debuggees, LAUNCHER, WATCHER);
  for (uint32_t id = 100; debuggees.count < MAX_DEBUGGEES; id += 4) AddDebuggee(debuggees, id, LAUNCHER);
  EXPECT_EQ(-1, AddDebuggee(debuggees, 60, LAUNCHER));
  EXPECT_FALSE(IsRunningDescendant(debuggees, 60));
  // Its start still goes on as without a debugger.
  EXPECT_TRUE(TakeFirstBreakpoint(debuggees, 60, false));
}

}  // namespace

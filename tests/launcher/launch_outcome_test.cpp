#include <gtest/gtest.h>

#include "install/launch_outcome.h"

namespace {

TEST(LaunchOutcome, ErrorCodesMapToTheirEnd) {
  struct Case {
    LaunchResult result;
    LaunchOutcome outcome;
  };
  const Case cases[] = {
      {{true, 0}, LAUNCH_OUTCOME_CLOSE},
      {{false, 1223}, LAUNCH_OUTCOME_CLOSE},  // cancelled by the user
      {{false, 225}, LAUNCH_OUTCOME_BLOCKED},
      {{false, 226}, LAUNCH_OUTCOME_BLOCKED},
      {{false, 1260}, LAUNCH_OUTCOME_BLOCKED},  // AppLocker, Software Restriction Policies
      {{false, 786}, LAUNCH_OUTCOME_BLOCKED},   // the same, without their own box
      {{false, 4551}, LAUNCH_OUTCOME_BLOCKED},  // App Control
      {{false, 4556}, LAUNCH_OUTCOME_BLOCKED},  // Smart App Control: malicious
      {{false, 4557}, LAUNCH_OUTCOME_BLOCKED},  // potentially unwanted
      {{false, 4558}, LAUNCH_OUTCOME_BLOCKED},  // dangerous extension
      {{false, 4559}, LAUNCH_OUTCOME_BLOCKED},  // no reputation while offline
      {{false, 4580}, LAUNCH_OUTCOME_BLOCKED},  // unfriendly file
      {{false, 4581}, LAUNCH_OUTCOME_BLOCKED},  // reputation unattainable
      {{false, 4582}, LAUNCH_OUTCOME_BLOCKED},  // explicitly denied
      {{false, 577}, LAUNCH_OUTCOME_BLOCKED},   // signature level refused
      {{false, 4550}, LAUNCH_OUTCOME_START_FAILED},  // neighbours of the blocks are not blocks
      {{false, 4552}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 4555}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 4560}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 4579}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 4583}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 785}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 787}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 1259}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 1261}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 576}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 578}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 1224}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 224}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 227}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 2}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 5}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 1222}, LAUNCH_OUTCOME_START_FAILED},
      {{false, 0}, LAUNCH_OUTCOME_START_FAILED},  // a failure without a code is still a failure
      {{false, 0xFFFFFFFFu}, LAUNCH_OUTCOME_START_FAILED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyLaunch(c.result), c.outcome) << c.result.started << " " << c.result.errorCode;
  }
}

// The shell may fail without a last error (the executable class missing, for one):
// the box then shows what hInstApp says, and never "code 0".
TEST(LaunchOutcome, AFailedLaunchWithoutLastErrorTakesTheShellsAnswer) {
  struct Case {
    uint32_t lastError;
    uintptr_t instApp;
    uint32_t code;
  };
  const Case cases[] = {
      {5, 31, 5},          // the last error, when there is one, is the answer
      {1223, 0, 1223},
      {0, 31, 1155},       // SE_ERR_NOASSOC: ERROR_NO_ASSOCIATION
      {0, 27, 1155},       // SE_ERR_ASSOCINCOMPLETE
      {0, 28, 1156},       // SE_ERR_DDETIMEOUT: ERROR_DDE_FAIL
      {0, 29, 1156},
      {0, 30, 1156},
      {0, 32, 1157},       // SE_ERR_DLLNOTFOUND: ERROR_DLL_NOT_FOUND
      {0, 26, 32},         // SE_ERR_SHARE: ERROR_SHARING_VIOLATION
      {0, 8, 8},           // SE_ERR_OOM: ERROR_NOT_ENOUGH_MEMORY
      {0, 2, 2},
      {0, 3, 3},
      {0, 5, 5},
      {0, 11, 11},         // ERROR_BAD_FORMAT
      {0, 0, 1287},        // nothing said: ERROR_UNIDENTIFIED_ERROR
      {0, 33, 1287},       // what a success would leave
      {0, 1, 1287},
  };
  for (const Case& c : cases) {
    uint32_t code = FailedLaunchCode(c.lastError, c.instApp);
    EXPECT_EQ(code, c.code) << c.lastError << " " << c.instApp;
    EXPECT_EQ(ClassifyLaunch(LaunchResult{false, code}), c.code == 1223 ? LAUNCH_OUTCOME_CLOSE : LAUNCH_OUTCOME_START_FAILED);
  }
}

}  // namespace

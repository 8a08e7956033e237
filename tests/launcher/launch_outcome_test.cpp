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

}  // namespace

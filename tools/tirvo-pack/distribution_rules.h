#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "package/package_format.h"
#include "package/zip_reader.h"

// The rules a distribution zip must pass for its installer to start, whether the
// user extracts the zip or starts the launcher from inside it: what the shell and
// the launcher will do with it. Each rule is one function, which dist, verify,
// find-in-zip and check call alike; the texts are parts of sentences that the
// caller begins with what it names.

// Why a package rule refuses a package, in words.
const char* DescribePackageVerdict(PackageVerdict verdict);

// Why the launcher's zip reader takes no package from an archive, in words.
const char* DescribeZipOutcome(ZipSearchOutcome outcome);

// The signature rule for the pair: whether a launcher of these bytes runs the
// installer of image, by the launcher's own rule.
struct PairVerdict {
  bool refused;         // the launcher would refuse to run the installer
  bool warn;            // runs it, but text says what the publisher should know
  std::string text;     // who signed what; when refused, why, with the code and the fix
};
PairVerdict JudgeSignaturePair(const unsigned char* launcher, uint64_t launcherLength, const InstallerImage& image);

// One line of check's report.
enum RuleStatus { RULE_OK, RULE_WARNING, RULE_FAILED, RULE_SKIPPED };
struct RuleLine {
  const char* rule;  // "entries", "launcher", "package", "signatures"
  RuleStatus status;
  std::string text;
};

// Applies every rule to a whole distribution zip, in the order the user meets
// them, and gives one line for each of the four rules (a rule that cannot be
// judged once an earlier one failed is RULE_SKIPPED):
//   entries:    exactly one entry named Tirvo.pak, the one the launcher's zip
//               reader takes, and one launcher beside it, both at the root and
//               stored;
//   launcher:   a Tirvo launcher, known by its version record, under a sound name;
//   package:    sound by the launcher's rules, its installer a Windows program
//               under a name the launcher can write and Windows starts;
//   signatures: the pair by the launcher's trust rule.
// False when a line is RULE_FAILED. Names in the texts are escaped.
bool CheckDistribution(const unsigned char* zip, uint64_t length, std::vector<RuleLine>& lines);

// "ok", "warning", "FAILED" or "skipped".
const char* DescribeRuleStatus(RuleStatus status);

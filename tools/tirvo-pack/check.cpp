// tirvo-pack check: whether users can start the installer of a finished zip.
#include <stdio.h>
#include <string>
#include <vector>

#include "commands.h"
#include "distribution_rules.h"
#include "file_contents.h"
#include "utf8.h"

namespace {

// The size limit stands here as plain text, so it does not follow a change to the limit that the
// reading code applies.
const char CHECK_USAGE[] =
    "usage: tirvo-pack check ZIP\n"
    "\n"
    "Applies to the distribution zip ZIP every rule that the shell and the launcher\n"
    "will apply, whether a user extracts the zip or starts the launcher from inside\n"
    "it, and prints one line for each rule: its verdict (ok, warning, FAILED, or\n"
    "skipped when an earlier failure leaves nothing to judge), the rule, and why.\n"
    "  entries:    one Tirvo.pak, the entry the launcher's zip reader takes, and\n"
    "              one launcher beside it, both at the zip's root and stored\n"
    "  launcher:   a Tirvo launcher (its version record names the product Tirvo\n"
    "              and the file TirvoSetup.exe), under a name Windows can create\n"
    "  package:    sound by the launcher's rules (see tirvo-pack verify --help), its\n"
    "              installer a Windows program under a name the launcher can write\n"
    "              and Windows starts as a program\n"
    "  signatures: a signed launcher runs only an installer signed with its own\n"
    "              certificate; an unsigned launcher beside a signed installer is a\n"
    "              warning, for it runs any installer and SmartScreen judges it as\n"
    "              unsigned\n"
    "tirvo-pack dist applies the same rules to the zip it writes.\n"
    "Exit codes: 0 every rule passes (warnings aside); 2 a rule fails, the file\n"
    "cannot be read whole (missing, empty, larger than 536,870,911 bytes), memory\n"
    "runs out, the lines cannot be written to standard output, or a usage error.\n";

}  // namespace

// Prints the line of every rule before the verdict, so a failing zip still shows what passed and
// what was skipped. A failed rule ends in EXIT_USAGE_OR_IO, not in EXIT_DAMAGED.
int RunCheck(int argc, char** argv) {
  InputFile input;
  int early = ReadSingleInput(argc, argv, CHECK_USAGE, input);
  // Compared with INPUT_READ_WHOLE (-1), not with 0: after --help the result is EXIT_OK, which is
  // 0 and must end the command too.
  if (early != INPUT_READ_WHOLE) return early;
  std::vector<RuleLine> lines;
  // lines is filled on success as well, since a zip that passes can still carry warnings.
  bool passed = CheckDistribution(input.bytes.data(), input.bytes.size(), lines);
  for (const RuleLine& line : lines) {
    // Padding to 8 columns fits the longest verdicts, "warning" and "skipped" with 7 letters, and
    // keeps the rule names aligned.
    printf("%-8s %s: %s\n", DescribeRuleStatus(line.status), line.rule, line.text.c_str());
  }
  // The path comes from the command line and may hold control characters, so both verdicts print
  // this escaped form.
  std::string shown = EscapeForTerminal(input.path);
  if (passed) {
    printf("%s: users can start its installer, from the extracted zip and from inside it\n", shown.c_str());
    return EXIT_OK;
  }
  const char* instead = "";
  // Handing over the package or a program instead of the zip fails the rules too; the hint names
  // the command that fits such a file. For other content it stays empty and the message ends
  // without it.
  switch (IdentifyContent(input.bytes.data(), input.bytes.size())) {
    case CONTENT_PACKAGE: instead = " (it is a package, which tirvo-pack verify checks)"; break;
    case CONTENT_PROGRAM: instead = " (it is a program; tirvo-pack pack and dist make the zip)"; break;
    default: break;
  }
  // Only this verdict goes to stderr; the rule lines, failed ones included, are on stdout.
  fprintf(stderr, "tirvo-pack check: %s: users could not start its installer%s\n", shown.c_str(), instead);
  return EXIT_USAGE_OR_IO;
}

// tirvo-pack find-in-zip: which package the launcher takes from a zip archive.
#include <inttypes.h>
#include <stdio.h>
#include <string>
#include <vector>

#include "commands.h"
#include "distribution_rules.h"
#include "file_contents.h"
#include "package/zip_reader.h"
#include "utf8.h"

namespace {

const char FIND_USAGE[] =
    "usage: tirvo-pack find-in-zip ZIP\n"
    "\n"
    "Finds the entry the launcher would extract from ZIP when it is started from\n"
    "inside that archive: the first stored entry whose last path component is\n"
    "Tirvo.pak (letter case ignored). Prints 'entry: <name>' (control characters\n"
    "and ill-formed UTF-8 written as \\xNN) and 'entry size: <bytes>', the whole\n"
    "package's length, then judges the entry as verify does and prints verify's\n"
    "four lines (name:, size: the installer's length, hash:, signed by:).\n"
    "Exit codes: 0 the launcher would take a sound package; 1 the entry it would\n"
    "take is damaged; 3 the archive yields no package (stderr says why); 2 the\n"
    "archive cannot be read whole (missing, empty, larger than 536,870,911 bytes),\n"
    "memory runs out, the lines cannot be written to standard output, or a usage\n"
    "error.\n";

}  // namespace

// Standard output gets nothing from the search until a package has been found; the search's
// failures go to standard error, each with its own exit code.
int RunFindInZip(int argc, char** argv) {
  InputFile input;
  int early = ReadSingleInput(argc, argv, FIND_USAGE, input);
  // Any value other than INPUT_READ_WHOLE is already the command's exit code and is passed on as
  // it is.
  if (early != INPUT_READ_WHOLE) return early;

  // The archive is only looked at; the package is the launcher's own copy of the entry.
  ByteBuffer archive = {input.bytes.data(), input.bytes.size()};
  // Filled in by the search. Once the outcome is ZIP_FOUND the copy belongs to this function,
  // which releases it at the end.
  ByteBuffer package = {nullptr, 0};
  ZipPackageEntry entry;
  ZipSearchOutcome outcome = SearchZipForPackage(archive, package, &entry);
  // Kept apart from the other outcomes because it says nothing about what the archive holds, so it
  // must not end in EXIT_NOT_FOUND.
  if (outcome == ZIP_NO_MEMORY) {
    fprintf(stderr, "tirvo-pack: %s: memory ran out for the launcher's copy of the Tirvo.pak entry\n",
            EscapeForTerminal(input.path).c_str());
    return EXIT_USAGE_OR_IO;
  }
  if (outcome == ZIP_TOO_SHORT || outcome == ZIP_NO_END_RECORD) {
    // What the file is tells the user more than which zip record is missing.
    const char* instead = "";
    // Content of any other kind leaves the addition empty, and the message then ends with the
    // outcome's description.
    switch (IdentifyContent(input.bytes.data(), input.bytes.size())) {
      case CONTENT_PACKAGE: instead = "; it is a package, which tirvo-pack verify checks"; break;
      case CONTENT_PROGRAM: instead = "; it is a program"; break;
      default: break;
    }
    fprintf(stderr, "tirvo-pack: %s: not a zip file: %s%s\n", EscapeForTerminal(input.path).c_str(),
            DescribeZipOutcome(outcome), instead);
    return EXIT_NOT_FOUND;
  }
  // Takes every outcome not handled above, so the code below can rely on a filled entry and
  // package.
  if (outcome != ZIP_FOUND) {
    fprintf(stderr, "tirvo-pack: %s: no package: %s\n", EscapeForTerminal(input.path).c_str(), DescribeZipOutcome(outcome));
    return EXIT_NOT_FOUND;
  }
  // Built from pointer and length, so the name needs no terminating NUL.
  std::string name(reinterpret_cast<const char*>(entry.name), entry.nameLength);
  // Printed before the package is judged, so a damaged entry is still identified by name and size.
  printf("entry: %s\nentry size: %" PRIu64 "\n", EscapeForTerminal(name).c_str(), package.length);
  // The result is held in a variable because the buffer may be released only after the report has
  // read it.
  int result = ReportPackage("the entry", package.data, package.length);
  ReleaseBuffer(package);
  return result;
}

// tirvo-pack dist: the distribution zip, the launcher and Tirvo.pak side by side.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <string>
#include <vector>

#include "allocation.h"
#include "arguments.h"
#include "commands.h"
#include "distribution_rules.h"
#include "file_contents.h"
#include "file_io.h"
#include "file_name_rules.h"
#include "output_file.h"
#include "package/package_format.h"
#include "package/whole_file.h"
#include "report.h"
#include "sizes.h"
#include "utf8.h"
#include "zip_writer.h"

namespace {

const char DIST_USAGE[] =
    "usage: tirvo-pack dist --launcher EXE --package PAK -o ZIP\n"
    "\n"
    "Writes the distribution zip ZIP: the launcher EXE under its own file name and\n"
    "the package PAK as Tirvo.pak side by side, both stored (not compressed) so that\n"
    "the launcher can read its package straight from the zip. Before the zip is\n"
    "put in place, tirvo-pack check judges it (see tirvo-pack check --help): a\n"
    "zip that fails a rule is not written, and its warnings are shown.\n"
    "\n"
    "  --launcher EXE  the Tirvo launcher (its version record names the product\n"
    "                  Tirvo and the file TirvoSetup.exe), under a file name\n"
    "                  Windows can create that ends in .exe\n"
    "  --package PAK   the package, checked as the launcher checks it; its\n"
    "                  installer must be a Windows program under a name that ends\n"
    "                  in .exe and that Windows can create\n"
    "                  (see tirvo-pack pack --help), and when EXE is signed, its\n"
    "                  signature and its installer's must verify as the launcher\n"
    "                  verifies them, with the same certificate, or the launcher\n"
    "                  refuses to run it\n"
    "  -o, --output    the zip to write (a warning unless it ends in .zip); an\n"
    "                  existing file is replaced only once the new one is complete\n"
    "                  and passes tirvo-pack check, and only a regular file other\n"
    "                  than EXE and PAK\n"
    "\n"
    "Every option's value may follow it after \"=\", as in --package=Tirvo.pak.\n"
    "Both entries go at the zip's root: a launcher in a folder of the zip does not\n"
    "find Tirvo.pak when a user starts it from inside the zip, so --folder, which\n"
    "earlier versions had, is refused.\n"
    "\n"
    "Entry times: each file's modification time, in local time as zip tools keep\n"
    "it. With SOURCE_DATE_EPOCH set (seconds since 1970-01-01 UTC), every entry\n"
    "has that moment, in UTC, so that the same inputs give the same zip.\n"
    "\n"
    "exit codes: 0 written, 1 the package is damaged, 2 usage or I/O error, a\n"
    "pair that the launcher would refuse, or memory ran out (nothing is written\n"
    "unless the exit code is 0, with one exception: exit 2 after the zip was put\n"
    "in place, when only this report could not be written to standard output, as\n"
    "stderr then says; the zip is complete and sound, and is kept)\n";

const Option DIST_OPTIONS[] = {
    {"--launcher", nullptr, true},
    {"--package", nullptr, true},
    {"--folder", nullptr, true},
    {"--output", "-o", true},
};

// One input of the archive: the file and its modification time in zip fields.
struct ZipInput {
  InputFile file;
  uint16_t dosTime;
  uint16_t dosDate;
};

int UsageError(const std::string& problem) { return ::UsageError("dist", problem); }

int Fail(int exitCode, const std::string& problem) {
  fprintf(stderr, "tirvo-pack dist: %s\n", problem.c_str());
  return exitCode;
}

// The file's modification time in the zip's local-time fields, as zip tools keep it.
void FileDosTime(time_t modified, uint16_t& dosTime, uint16_t& dosDate) {
  struct tm local;
#ifdef _WIN32
  bool converted = localtime_s(&local, &modified) == 0;
#else
  bool converted = localtime_r(&modified, &local) != nullptr;
#endif
  if (!converted) memset(&local, 0, sizeof local);  // taken as before 1980
  DosTimeFromLocal(local, dosTime, dosDate);
}

bool ReadZipInput(const std::string& path, const char* what, ZipInput& input, std::string& problem) {
  input.file.path = path;
  InputRead read = ReadInputFile(WHOLE_FILE_MAX_BYTES, input.file);
  if (read != INPUT_OK) {
    problem = std::string("the ") + what + " " + EscapeForTerminal(path) + " " + DescribeInputRead(read, input.file);
    return false;
  }
  FileDosTime(input.file.modified, input.dosTime, input.dosDate);
  return true;
}

// True when the file at path starts with the package's magic; false when it does
// not or cannot be read.
bool IsPackageFile(const std::string& path) {
  InputFile file;
  file.path = path;
  return ReadInputFile(WHOLE_FILE_MAX_BYTES, file) == INPUT_OK &&
         IdentifyContent(file.bytes.data(), file.bytes.size()) == CONTENT_PACKAGE;
}

ZipEntry FileEntry(const std::string& name, const ZipInput& input) {
  return ZipEntry{name, input.file.bytes.data(), static_cast<uint32_t>(input.file.bytes.size()), input.dosTime,
                  input.dosDate};
}

}  // namespace

int RunDist(int argc, char** argv) {
  ParsedArguments arguments;
  int exitCode;
  if (!ReadCommandArguments(argc, argv, DIST_OPTIONS, "dist", DIST_USAGE, arguments, exitCode)) return exitCode;
  std::string problem;
  if (!arguments.positional.empty()) {
    return UsageError("unexpected argument " + EscapeForTerminal(arguments.positional[0]));
  }
  const std::string* launcherPath = OptionValue(arguments, "--launcher");
  const std::string* packagePath = OptionValue(arguments, "--package");
  const std::string* output = OptionValue(arguments, "--output");
  if (launcherPath == nullptr) return UsageError("give the launcher with --launcher");
  if (packagePath == nullptr) return UsageError("give the package with --package");
  if (output == nullptr) return UsageError("give the zip to write with -o");

  // Started from inside the zip, a launcher in a folder runs from the shell's
  // copy of that folder, not from the one named after the zip, and finds no package.
  if (OptionValue(arguments, "--folder") != nullptr) {
    return UsageError("--folder is refused: a launcher inside a folder of the zip cannot find Tirvo.pak when a "
                      "user starts it from inside the zip; leave it out, and both go at the zip's root");
  }
  // A name no file on Windows can have is refused before the file is read; the
  // launcher's extension once the file is known to be the launcher.
  std::string launcherName = LastPathComponent(*launcherPath);
  std::string launcherNameProblem = LauncherNameProblem(launcherName);
  if (ZipComponentProblem(launcherName) != nullptr) return Fail(EXIT_USAGE_OR_IO, launcherNameProblem);

  // The reproducible-builds convention: set but empty counts as unset; set to
  // anything but a number is an error rather than a silently varying zip.
  const char* epochText = getenv("SOURCE_DATE_EPOCH");
  bool fixedTime = epochText != nullptr && epochText[0] != '\0';
  uint64_t epoch = 0;
  if (fixedTime && !ParseSourceDateEpoch(epochText, epoch)) {
    return Fail(EXIT_USAGE_OR_IO, "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, not \"" +
                                      EscapeForTerminal(epochText) + "\"");
  }

  if (!HasExtension(*output, ".zip")) {
    fprintf(stderr, "tirvo-pack dist: warning: the zip %s does not end in .zip; Windows opens a zip by that "
            "extension alone, and users could neither open it nor start the launcher from inside it\n",
            EscapeForTerminal(*output).c_str());
  }

  ZipInput package, launcher;
  if (!ReadZipInput(*packagePath, "package", package, problem)) return Fail(EXIT_USAGE_OR_IO, problem);
  const FileBytes& packageBytes = package.file.bytes;
  if (IdentifyContent(packageBytes.data(), packageBytes.size()) == CONTENT_PROGRAM && IsPackageFile(*launcherPath)) {
    return UsageError("--launcher and --package are swapped: give the launcher " + EscapeForTerminal(*packagePath) +
                      " with --launcher and the package " + EscapeForTerminal(*launcherPath) + " with --package");
  }
  InstallerImage image;
  if (CheckPackage(packageBytes.data(), packageBytes.size(), image) != PACKAGE_SOUND) {
    // Names the rule that failed, as verify does.
    return ReportPackage(*packagePath, packageBytes.data(), packageBytes.size());
  }
  // A package made elsewhere may name its installer in a way the launcher keeps
  // but cannot start it under: every user's run would end in a failure box.
  std::string nameProblem = PackagedNameProblem(Utf8FromUnits(image.fileName));
  if (!nameProblem.empty()) {
    return Fail(EXIT_USAGE_OR_IO, "the package " + EscapeForTerminal(*packagePath) + ": " + nameProblem +
                                      " (make it again with tirvo-pack pack)");
  }
  bool arm64Only;
  std::string notProgram = ProgramProblem(image.payload, image.payloadLength, arm64Only);
  if (!notProgram.empty()) {
    return Fail(EXIT_USAGE_OR_IO, "the installer in the package " + EscapeForTerminal(*packagePath) + " " +
                                      notProgram + " (make the package again with tirvo-pack pack)");
  }
  if (!ReadZipInput(*launcherPath, "launcher", launcher, problem)) return Fail(EXIT_USAGE_OR_IO, problem);
  const FileBytes& launcherBytes = launcher.file.bytes;
  // The publisher's own installer given here would make a zip with no launcher in it.
  std::string notLauncher = LauncherProblem(launcherBytes.data(), launcherBytes.size());
  if (!notLauncher.empty()) {
    return Fail(EXIT_USAGE_OR_IO, "the launcher " + EscapeForTerminal(*launcherPath) + " " + notLauncher);
  }

  if (!launcherNameProblem.empty()) return Fail(EXIT_USAGE_OR_IO, launcherNameProblem);

  if (fixedTime) {
    DosTimeFromEpoch(epoch, launcher.dosTime, launcher.dosDate);
    package.dosTime = launcher.dosTime;
    package.dosDate = launcher.dosDate;
  }

  std::vector<ZipEntry> entries = {FileEntry(launcherName, launcher), FileEntry(PACKAGE_FILE_NAME_ASCII, package)};
  uint64_t archiveSize = StoredZipSize(entries);
  if (archiveSize > WHOLE_FILE_MAX_BYTES) {
    return Fail(EXIT_USAGE_OR_IO, "the zip would have " + DescribeSize(archiveSize) + ", more than the " +
                                      DescribeSize(WHOLE_FILE_MAX_BYTES) + " the launcher reads");
  }
  // Within the launcher's limit nothing needs Zip64: only memory can fail here.
  std::vector<unsigned char> archive;
  if (!BuildStoredZip(entries, archive)) return Fail(EXIT_USAGE_OR_IO, OutOfMemory("building the zip", archiveSize));
  // The signature pair is judged here alone, on the zip as users will get it.
  std::vector<RuleLine> lines;
  OutputCheck check = [&lines](const std::vector<unsigned char>& written, std::string& why) {
    if (CheckDistribution(written.data(), written.size(), lines)) return true;
    for (const RuleLine& line : lines) {
      if (line.status == RULE_FAILED) why += (why.empty() ? "" : "; ") + line.text;
    }
    return false;
  };
  if (!WriteOutputFile(*output, archive, {&package.file, &launcher.file}, check, problem)) {
    return Fail(EXIT_USAGE_OR_IO, problem);
  }
  NoteOutputInPlace("the zip " + EscapeForTerminal(*output));
  for (const RuleLine& line : lines) {
    if (line.status == RULE_WARNING) fprintf(stderr, "tirvo-pack dist: warning: %s\n", line.text.c_str());
  }

  printf("wrote %s: %s bytes\n", EscapeForTerminal(*output).c_str(), std::to_string(archive.size()).c_str());
  for (const ZipEntry& entry : entries) {
    printf("  %-40s %10s bytes, stored\n", EscapeForTerminal(entry.name).c_str(), std::to_string(entry.length).c_str());
  }
  return EXIT_OK;
}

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
#include "file_contents.h"
#include "file_io.h"
#include "file_name_rules.h"
#include "output_file.h"
#include "package/package_format.h"
#include "package/whole_file.h"
#include "package/zip_reader.h"
#include "report.h"
#include "signature.h"
#include "sizes.h"
#include "utf8.h"
#include "zip_writer.h"

namespace {

const char DIST_USAGE[] =
    "usage: tirvo-pack dist --launcher EXE --package PAK -o ZIP [--folder NAME]\n"
    "\n"
    "Writes the distribution zip ZIP: the launcher EXE under its own file name and\n"
    "the package PAK as Tirvo.pak side by side, both stored (not compressed) so that\n"
    "the launcher can read its package straight from the zip.\n"
    "\n"
    "  --launcher EXE  the Tirvo launcher (its version record names the product\n"
    "                  Tirvo and the file TirvoSetup.exe), under a file name\n"
    "                  Windows can create\n"
    "  --package PAK   the package, checked as the launcher checks it; its\n"
    "                  installer must be a Windows program under a name that ends\n"
    "                  in .exe and that Windows can create\n"
    "                  (see tirvo-pack pack --help), and when EXE is signed, its\n"
    "                  signature and its installer's must verify as the launcher\n"
    "                  verifies them, with the same certificate, or the launcher\n"
    "                  refuses to run it\n"
    "  --folder NAME   put both inside one top folder NAME, by the same rule\n"
    "  -o, --output    the zip to write; an existing file is replaced only once the\n"
    "                  new one is complete and the launcher's zip reader finds the\n"
    "                  package in it, and only a regular file other than EXE and PAK\n"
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

// Why a name cannot stand in the zip as one component of an entry's name that a
// user on Windows extracts: nullptr when it can.
const char* ZipComponentProblem(const std::string& name) {
  const char* why = EntryNameProblem(name);
  return why != nullptr ? why : WindowsNameProblem(name);
}

std::string SignedBy(const SignatureVerdict& verdict) {
  if (!verdict.present) return "not signed";
  if (!SignedIntact(verdict)) return "signed, but its signature fails: " + DescribeRefusal(verdict);
  return "signed by " + DescribeSigner(verdict);
}

// A signed launcher runs only an installer whose signature it verifies, made with
// its own certificate: empty when the pair passes that rule, the launcher's own,
// (an unsigned launcher passes with any installer), else why not, naming both.
std::string SignaturePairProblem(const FileBytes& launcher, const InstallerImage& image) {
  SignatureVerdict launcherSignature = JudgeSignature(launcher.data(), launcher.size());
  if (!launcherSignature.present) return "";
  SignatureVerdict installerSignature = JudgeSignature(image.payload, image.payloadLength);
  uint32_t code = InstallerTrustCode(launcherSignature.check, installerSignature.check);
  if (code == 0) return "";
  char shownCode[16];
  snprintf(shownCode, sizeof shownCode, "0x%08X", unsigned(code));
  if (!SignedIntact(launcherSignature)) {
    return "the launcher's own signature fails: " + DescribeRefusal(launcherSignature) +
           ": it would refuse to run any installer (sign the launcher again)";
  }
  return "the launcher is " + SignedBy(launcherSignature) + ", and the installer in the package is " +
         SignedBy(installerSignature) + ": the launcher would refuse to run it, with " + shownCode +
         " (sign the installer with the launcher's certificate, then make the package again with tirvo-pack pack)";
}

// The written archive must give the launcher's zip reader exactly this package.
bool YieldsPackage(const std::vector<unsigned char>& written, const FileBytes& package,
                   std::string& problem) {
  ByteBuffer archive = {const_cast<unsigned char*>(written.data()), written.size()};
  ByteBuffer found = {nullptr, 0};
  ZipSearchOutcome outcome = SearchZipForPackage(archive, found, nullptr);
  bool same = outcome == ZIP_FOUND && found.length == package.size() &&
              memcmp(found.data, package.data(), package.size()) == 0;
  ReleaseBuffer(found);
  if (outcome == ZIP_NO_MEMORY) {
    problem = OutOfMemory("for the launcher's zip reader's copy of the package", package.size());
  } else if (!same) {
    problem = "the launcher's zip reader does not find the package in the written archive";
  }
  return same;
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
  const std::string* folder = OptionValue(arguments, "--folder");
  if (launcherPath == nullptr) return UsageError("give the launcher with --launcher");
  if (packagePath == nullptr) return UsageError("give the package with --package");
  if (output == nullptr) return UsageError("give the zip to write with -o");
  if (output->empty()) return UsageError("-o takes a file name, not an empty one");

  std::string launcherName = LastPathComponent(*launcherPath);
  if (const char* why = ZipComponentProblem(launcherName)) {
    return Fail(EXIT_USAGE_OR_IO,
                "the launcher's file name \"" + EscapeForTerminal(launcherName) + "\" cannot be used in the zip: " + why);
  }
  // The reader takes the first entry named like the package, which would be the launcher.
  if (NamesPackage(reinterpret_cast<const unsigned char*>(launcherName.data()), launcherName.size())) {
    return Fail(EXIT_USAGE_OR_IO, "the launcher cannot be named like the package, " + EscapeForTerminal(launcherName));
  }
  std::string prefix;
  if (folder != nullptr) {
    if (const char* why = ZipComponentProblem(*folder)) {
      return Fail(EXIT_USAGE_OR_IO, "the folder name \"" + EscapeForTerminal(*folder) + "\" cannot be used: " + why);
    }
    prefix = *folder + "/";
  }

  // The reproducible-builds convention: set but empty counts as unset; set to
  // anything but a number is an error rather than a silently varying zip.
  const char* epochText = getenv("SOURCE_DATE_EPOCH");
  bool fixedTime = epochText != nullptr && epochText[0] != '\0';
  uint64_t epoch = 0;
  if (fixedTime && !ParseSourceDateEpoch(epochText, epoch)) {
    return Fail(EXIT_USAGE_OR_IO, "SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, not \"" +
                                      EscapeForTerminal(epochText) + "\"");
  }

  ZipInput package, launcher;
  if (!ReadZipInput(*packagePath, "package", package, problem)) return Fail(EXIT_USAGE_OR_IO, problem);
  const FileBytes& packageBytes = package.file.bytes;
  InstallerImage image;
  if (CheckPackage(packageBytes.data(), packageBytes.size(), image) != PACKAGE_SOUND) {
    // Names the rule that failed, as verify does.
    return ReportPackage(*packagePath, packageBytes.data(), packageBytes.size());
  }
  // A package made elsewhere may name its installer in a way the launcher keeps
  // but Windows cannot create: every user's run would end in the write failure.
  std::string installerName = Utf8FromUnits(image.fileName);
  if (const char* why = WindowsNameProblem(installerName)) {
    return Fail(EXIT_USAGE_OR_IO, "the package " + EscapeForTerminal(*packagePath) + " names its installer \"" +
                                      EscapeForTerminal(installerName) + "\", which the launcher could not write: " +
                                      why + " (make it again with tirvo-pack pack)");
  }
  if (!NamesProgram(installerName)) {
    return Fail(EXIT_USAGE_OR_IO, "the package " + EscapeForTerminal(*packagePath) + ": " +
                                      NotProgramNameProblem(installerName));
  }
  bool arm64Only;
  std::string notProgram = ProgramProblem(image.payload, image.payloadLength, arm64Only);
  if (!notProgram.empty()) {
    return Fail(EXIT_USAGE_OR_IO, "the installer in the package " + EscapeForTerminal(*packagePath) + " " +
                                      notProgram + " (make the package again with tirvo-pack pack)");
  }
  if (arm64Only) {
    fprintf(stderr, "tirvo-pack dist: warning: the installer in the package %s %s\n",
            EscapeForTerminal(*packagePath).c_str(), ARM64_ONLY_WARNING);
  }
  if (!ReadZipInput(*launcherPath, "launcher", launcher, problem)) return Fail(EXIT_USAGE_OR_IO, problem);
  const FileBytes& launcherBytes = launcher.file.bytes;
  // The publisher's own installer given here would make a zip with no launcher in it.
  std::string notLauncher = LauncherProblem(launcherBytes.data(), launcherBytes.size());
  if (!notLauncher.empty()) {
    return Fail(EXIT_USAGE_OR_IO, "the launcher " + EscapeForTerminal(*launcherPath) + " " + notLauncher);
  }

  std::string signatureProblem = SignaturePairProblem(launcherBytes, image);
  if (!signatureProblem.empty()) return Fail(EXIT_USAGE_OR_IO, signatureProblem);

  if (fixedTime) {
    DosTimeFromEpoch(epoch, launcher.dosTime, launcher.dosDate);
    package.dosTime = launcher.dosTime;
    package.dosDate = launcher.dosDate;
  }

  std::vector<ZipEntry> entries;
  if (folder != nullptr) entries.push_back(ZipEntry{prefix, nullptr, 0, launcher.dosTime, launcher.dosDate});
  entries.push_back(FileEntry(prefix + launcherName, launcher));
  entries.push_back(FileEntry(prefix + PACKAGE_FILE_NAME_ASCII, package));
  uint64_t archiveSize = StoredZipSize(entries);
  if (archiveSize > WHOLE_FILE_MAX_BYTES) {
    return Fail(EXIT_USAGE_OR_IO, "the zip would have " + DescribeSize(archiveSize) + ", more than the " +
                                      DescribeSize(WHOLE_FILE_MAX_BYTES) + " the launcher reads");
  }
  // Within the launcher's limit nothing needs Zip64: only memory can fail here.
  std::vector<unsigned char> archive;
  if (!BuildStoredZip(entries, archive)) return Fail(EXIT_USAGE_OR_IO, OutOfMemory("building the zip", archiveSize));
  OutputCheck check = [&packageBytes](const std::vector<unsigned char>& written, std::string& why) {
    return YieldsPackage(written, packageBytes, why);
  };
  if (!WriteOutputFile(*output, archive, {&package.file, &launcher.file}, check, problem)) {
    return Fail(EXIT_USAGE_OR_IO, problem);
  }
  NoteOutputInPlace("the zip " + EscapeForTerminal(*output));

  printf("wrote %s: %s bytes\n", EscapeForTerminal(*output).c_str(), std::to_string(archive.size()).c_str());
  for (const ZipEntry& entry : entries) {
    printf("  %-40s %10s bytes, stored\n", EscapeForTerminal(entry.name).c_str(), std::to_string(entry.length).c_str());
  }
  return EXIT_OK;
}

/*
 * Judges a distribution zip by four rules and puts each verdict into words. CheckDistribution runs
 * the entries rule first, which leaves in a DistributionEntries pointers into the caller's zip
 * bytes; the launcher and package rules read through these. The package rule also fills the
 * InstallerImage that the signature rule compares with the launcher, so the order of the calls
 * matters. The zip's bytes must stay in place and unchanged until the last rule has run.
 */
#include "distribution_rules.h"

#include <stdio.h>

#include "allocation.h"
#include "file_contents.h"
#include "file_name_rules.h"
#include "signature.h"
#include "sizes.h"
#include "utf8.h"

namespace {

// Zip method 0 keeps a file's bytes as they are, so such an entry can be read in place through a
// pointer into the archive.
const uint32_t METHOD_STORED = 0;

std::string Quoted(const std::string& name) { return "\"" + EscapeForTerminal(name) + "\""; }

// The name is a pointer with a length, so the string is built from both and no closing NUL is
// relied on.
std::string EntryName(const ZipDirectoryEntry& entry) {
  return std::string(reinterpret_cast<const char*>(entry.name), entry.nameLength);
}

// Both separators count, since a zip may carry either: "app/Setup.exe" and "app\Setup.exe" are
// both in a folder.
bool InFolder(const std::string& name) { return name.find_first_of("/\\") != std::string::npos; }

// The empty test must come first, because back() on an empty string is undefined. "app/" is a
// folder entry, "app/Setup.exe" is not.
bool IsFolderEntry(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// Gives words to follow "is" or "are". A signature that is present but fails is told apart before
// the signer is named, so no signer is given for it without the failure.
std::string SignedBy(const SignatureVerdict& verdict) {
  if (!verdict.present) return "not signed";
  if (!SignedIntact(verdict)) return "signed, but its signature fails: " + DescribeRefusal(verdict);
  return "signed by " + DescribeSigner(verdict);
}

// Every entry of the central directory, as the launcher's walk reads it.
bool CollectEntry(const ZipDirectoryEntry& entry, void* context) {
  // The context is the vector JudgeEntries hands to the walk; any other type passed here would be
  // undefined behaviour.
  static_cast<std::vector<ZipDirectoryEntry>*>(context)->push_back(entry);
  return true;
}

// What the shell and the launcher take from the zip.
struct DistributionEntries {
  std::string packageName;
  const unsigned char* package = nullptr;  // views into the zip
  uint64_t packageLength = 0;
  std::string launcherName;
  const unsigned char* launcher = nullptr;  // null: the entry is not stored
  uint64_t launcherLength = 0;
};

// Must hold before dataOffset is added to the zip's address: a compressed entry's bytes are not
// the file's, and data outside the archive cannot be read.
bool StoredInside(const ZipDirectoryEntry& entry) { return entry.method == METHOD_STORED && entry.dataInside; }

// The launcher among the entries beside the package: the first stored one that
// carries Tirvo's version record, else the first that looks like a program (by
// its bytes or its name), which the launcher rule then names for what it is.
const ZipDirectoryEntry* FindLauncherEntry(const unsigned char* zip, const std::vector<ZipDirectoryEntry>& entries) {
  // The fallback, returned only if no entry proves to be the launcher. It points into entries, so
  // the vector must not grow or go away while the result is in use.
  const ZipDirectoryEntry* program = nullptr;
  for (const ZipDirectoryEntry& entry : entries) {
    std::string name = EntryName(entry);
    if (IsFolderEntry(name) || NamesPackage(entry.name, entry.nameLength)) continue;
    // Null for a compressed entry, which can then be recognised by its name alone.
    const unsigned char* bytes = StoredInside(entry) ? zip + entry.dataOffset : nullptr;
    // An empty problem means the launcher is found, which ends the search even when a fallback is
    // already held: with a stored other.exe first and the real launcher second, the second is
    // returned.
    if (bytes != nullptr && LauncherProblem(bytes, entry.dataLength).empty()) return &entry;
    bool looksLikeProgram = NamesProgram(LastPathComponent(name)) ||
                            (bytes != nullptr && IdentifyContent(bytes, entry.dataLength) == CONTENT_PROGRAM);
    if (program == nullptr && looksLikeProgram) program = &entry;
  }
  return program;
}

// The entries rule; fills found for the rules after it when it passes.
RuleLine JudgeEntries(const unsigned char* zip, uint64_t length, DistributionEntries& found) {
  // The line starts as failed, so each early return below needs to set only the text.
  RuleLine line = {"entries", RULE_FAILED, ""};
  // ByteBuffer holds a pointer to non-const bytes, hence the cast; the caller's zip is const and
  // must not be written through it.
  ByteBuffer archive = {const_cast<unsigned char*>(zip), length};
  std::vector<ZipDirectoryEntry> entries;
  WalkZipDirectory(archive, CollectEntry, &entries);
  ByteBuffer copy = {nullptr, 0};
  ZipPackageEntry taken;
  ZipSearchOutcome outcome = SearchZipForPackage(archive, copy, &taken);
  // Done before the outcome is looked at, so the early returns below need no release of their own.
  ReleaseBuffer(copy);  // the rules read the entry where it lies
  // These two outcomes mean there is no zip to speak of; the later ones mean a zip that yields no
  // package.
  if (outcome == ZIP_TOO_SHORT || outcome == ZIP_NO_END_RECORD) {
    line.text = std::string("not a zip file: ") + DescribeZipOutcome(outcome);
    return line;
  }
  if (outcome == ZIP_NO_MEMORY) {
    // The size to name in the message is that of the first stored package entry. Zero doubles as
    // "none yet", so an entry of length 0 is passed over.
    uint64_t wanted = 0;
    for (const ZipDirectoryEntry& entry : entries) {
      if (wanted == 0 && NamesPackage(entry.name, entry.nameLength) && StoredInside(entry)) wanted = entry.dataLength;
    }
    line.text = OutOfMemory("for the launcher's zip reader's copy of the package", wanted);
    return line;
  }
  if (outcome != ZIP_FOUND) {
    line.text = std::string("the launcher takes no package from it: ") + DescribeZipOutcome(outcome);
    return line;
  }
  found.packageName = std::string(reinterpret_cast<const char*>(taken.name), taken.nameLength);
  // The offset counts from the start of the zip, not of the released copy, so the view stays valid
  // as long as the caller's bytes do.
  found.package = zip + taken.dataOffset;
  found.packageLength = taken.dataLength;

  // Counts by name alone, compressed entries included: one stored and one compressed Tirvo.pak
  // make 2 and fail the rule.
  size_t packages = 0;
  for (const ZipDirectoryEntry& entry : entries) packages += NamesPackage(entry.name, entry.nameLength) ? 1 : 0;
  const ZipDirectoryEntry* launcher = FindLauncherEntry(zip, entries);
  if (launcher != nullptr) {
    found.launcherName = EntryName(*launcher);
    // The name and length are filled even when the bytes cannot be viewed, so that the texts below
    // can name the entry; the rule then fails and nothing reads through the null pointer.
    found.launcher = StoredInside(*launcher) ? zip + launcher->dataOffset : nullptr;
    found.launcherLength = launcher->dataLength;
  }

  // Only the first problem found is reported. The test for a null launcher has to stay ahead of
  // the branches that use its name and method.
  if (InFolder(found.packageName)) {
    line.text = "the launcher takes the package " + Quoted(found.packageName) +
                ", inside a folder: once the zip is extracted, the launcher does not find it beside itself";
  } else if (packages > 1) {
    line.text = "it holds " + std::to_string(packages) + " entries named Tirvo.pak, where the launcher reads one " +
                "from the zip and another may be the one extracted beside it";
  } else if (launcher == nullptr) {
    line.text = "it holds no launcher beside Tirvo.pak";
  } else if (InFolder(found.launcherName)) {
    line.text = "the launcher " + Quoted(found.launcherName) + " lies in a folder: started from inside the zip, " +
                "it runs from the shell's copy of that folder, which the launcher does not know as the zip's, " +
                "and does not find Tirvo.pak";
  } else if (found.launcher == nullptr) {
    // The view is null for one of two reasons, and the method tells which: anything but stored
    // reads as compressed, otherwise the data lie outside the zip.
    line.text = "the launcher " + Quoted(found.launcherName) +
                (launcher->method != METHOD_STORED ? " is compressed" : "'s data lie outside the zip") +
                "; tirvo-pack dist stores it";
  } else {
    // Reached only with one package and a launcher, both at the root and both viewable, so the
    // later rules may use the two pointers without testing them.
    line.status = RULE_OK;
    line.text = Quoted(found.launcherName) + " and " + Quoted(found.packageName) +
                ", side by side at the root, both stored";
  }
  return line;
}

// Needs the entries rule to have passed. The entry may still be some other program, taken as the
// fallback of FindLauncherEntry, and it is here that it fails. What the bytes are is reported
// before a bad name.
RuleLine JudgeLauncher(const DistributionEntries& found) {
  RuleLine line = {"launcher", RULE_FAILED, ""};
  std::string shown = Quoted(found.launcherName);
  std::string notLauncher = LauncherProblem(found.launcher, found.launcherLength);
  std::string badName = LauncherNameProblem(found.launcherName);
  if (!notLauncher.empty()) {
    line.text = shown + " " + notLauncher;
  } else if (!badName.empty()) {
    line.text = badName;
  } else {
    line.status = RULE_OK;
    line.text = shown + " is a Tirvo launcher";
  }
  return line;
}

// Fills image for JudgeSignatures as well as for its own checks, so it must run before that rule.
RuleLine JudgePackage(const DistributionEntries& found, InstallerImage& image) {
  RuleLine line = {"package", RULE_FAILED, ""};
  PackageVerdict verdict = CheckPackage(found.package, found.packageLength, image);
  // The name and payload in image are used only after this test, since an unsound package gives no
  // ground to rely on them.
  if (verdict != PACKAGE_SOUND) {
    line.text = std::string("damaged: ") + DescribePackageVerdict(verdict);
    return line;
  }
  std::string name = Utf8FromUnits(image.fileName);
  // Left unset because ProgramProblem assigns it on every path.
  bool arm64Only;
  std::string notProgram = ProgramProblem(image.payload, image.payloadLength, arm64Only);
  std::string badName = PackagedNameProblem(name);
  if (!notProgram.empty()) {
    line.text = "the installer " + notProgram;
  } else if (!badName.empty()) {
    line.text = badName;
  } else {
    // A program for ARM64 alone is a warning, so it does not make CheckDistribution return false.
    line.status = arm64Only ? RULE_WARNING : RULE_OK;
    line.text = "sound: the installer " + Quoted(name) + ", " + DescribeSize(image.payloadLength) +
                (arm64Only ? std::string(", ") + ARM64_ONLY_WARNING : std::string(", a Windows program"));
  }
  return line;
}

RuleLine JudgeSignatures(const DistributionEntries& found, const InstallerImage& image) {
  PairVerdict pair = JudgeSignaturePair(found.launcher, found.launcherLength, image);
  // A refusal outranks a warning when both are set.
  return {"signatures", pair.refused ? RULE_FAILED : pair.warn ? RULE_WARNING : RULE_OK, pair.text};
}

}  // namespace

const char* DescribePackageVerdict(PackageVerdict verdict) {
  switch (verdict) {
    case PACKAGE_SOUND: return "sound";
    case PACKAGE_TOO_SHORT: return "shorter than 30 bytes, the smallest package";
    case PACKAGE_BAD_MAGIC: return "does not start with the 16 bytes \"TIRVO LANCEUR 01\"";
    case PACKAGE_BAD_NAME_LENGTH: return "the name length is not between 1 and 400 bytes";
    case PACKAGE_NAME_OUTSIDE: return "the name and the payload's length and hash run past the end of the file";
    case PACKAGE_PAYLOAD_TOO_SHORT: return "the payload length is below 2 bytes";
    case PACKAGE_LENGTH_MISMATCH:
      // For example, a name of 20 bytes and a payload of 1000 call for a file of exactly 1046
      // bytes; one more or one less is a mismatch.
      return "the file's length is not 26 + name length + payload length (bytes missing or left over)";
    case PACKAGE_NOT_EXECUTABLE: return "the payload does not start with \"MZ\", so it is not a Windows executable";
    case PACKAGE_HASH_MISMATCH: return "the FNV-1a hash of the payload differs from the recorded hash";
  }
  return "damaged";
}

// The texts follow a colon in the entries rule. The 22 bytes are an end record without a comment;
// a comment can add up to 65,535, making 65,557, which the 66,000 bytes searched cover.
const char* DescribeZipOutcome(ZipSearchOutcome outcome) {
  switch (outcome) {
    case ZIP_FOUND: return "found";
    case ZIP_TOO_SHORT: return "shorter than 22 bytes, the smallest zip";
    case ZIP_NO_END_RECORD: return "no end of central directory record in its last 66,000 bytes";
    case ZIP_NO_ENTRIES: return "the end of central directory record counts 0 entries";
    case ZIP_BAD_DIRECTORY:
      return "the central directory is damaged (a header runs past the end or has a wrong signature)";
    case ZIP_NO_PACKAGE_ENTRY: return "no entry named Tirvo.pak";
    case ZIP_ONLY_COMPRESSED:
      return "Tirvo.pak is only there compressed; the launcher reads stored entries only (zip -0)";
    case ZIP_ENTRY_DATA_OUTSIDE:
      return "every stored Tirvo.pak entry has a damaged local header or data past the end of the archive";
    case ZIP_NO_MEMORY: return "memory ran out";
  }
  return "no package";
}

PairVerdict JudgeSignaturePair(const unsigned char* launcher, uint64_t launcherLength, const InstallerImage& image) {
  SignatureVerdict launcherSignature = JudgeSignature(launcher, launcherLength);
  SignatureVerdict installerSignature = JudgeSignature(image.payload, image.payloadLength);
  // An unsigned launcher never leads to a refusal. The pair gets a warning if the installer
  // carries a signature, even one that fails.
  if (!launcherSignature.present) {
    if (!installerSignature.present) {
      return {false, false, "neither is signed: the launcher runs any installer, as development builds do"};
    }
    // What the publisher signed for does not reach the user: the launcher checks nothing.
    return {false, true,
            "the installer is " + SignedBy(installerSignature) + ", but the launcher is not signed: an unsigned " +
                "launcher runs any installer put beside it, and SmartScreen judges it as unsigned (sign the " +
                "launcher with the installer's certificate)"};
  }
  uint32_t code = InstallerTrustCode(launcherSignature.check, installerSignature.check);
  if (code == 0) return {false, false, "both are " + SignedBy(launcherSignature)};
  // Looked at before the installer is blamed: with a failing launcher signature, signing the
  // installer again would not help.
  if (!SignedIntact(launcherSignature)) {
    return {true, false,
            "the launcher's own signature fails: " + DescribeRefusal(launcherSignature) +
                ": it would refuse to run any installer (sign the launcher again)"};
  }
  // "0x" with eight digits and the NUL takes 11 of the 16 bytes; a code of 5 shows as 0x00000005.
  char shownCode[16];
  snprintf(shownCode, sizeof shownCode, "0x%08X", unsigned(code));
  return {true, false,
          "the launcher is " + SignedBy(launcherSignature) + ", and the installer in the package is " +
              SignedBy(installerSignature) + ": the launcher would refuse to run it, with " + shownCode +
              " (sign the installer with the launcher's certificate, then make the package again with tirvo-pack "
              "pack)"};
}

bool CheckDistribution(const unsigned char* zip, uint64_t length, std::vector<RuleLine>& lines) {
  DistributionEntries found;
  // assign drops whatever the caller's vector held, so index 0 is the entries line, 1 the
  // launcher's, 2 the package's and 3 the signatures'.
  lines.assign(1, JudgeEntries(zip, length, found));
  const char* later[] = {"launcher", "package", "signatures"};
  // After a failure found may hold null pointers, so no later rule may run; three skipped lines
  // keep the report at four.
  if (lines[0].status == RULE_FAILED) {
    for (const char* rule : later) lines.push_back({rule, RULE_SKIPPED, "needs the entries"});
    return false;
  }
  InstallerImage image;
  // The launcher and package rules do not depend on each other, so both run and one report can
  // show both failures.
  lines.push_back(JudgeLauncher(found));
  lines.push_back(JudgePackage(found, image));
  // A package with a mere warning still has its signatures judged; only a failure leaves the
  // launcher or image unfit to compare.
  if (lines[1].status == RULE_FAILED || lines[2].status == RULE_FAILED) {
    lines.push_back({"signatures", RULE_SKIPPED, "needs a Tirvo launcher and a sound package"});
  } else {
    lines.push_back(JudgeSignatures(found, image));
  }
  for (const RuleLine& line : lines) {
    if (line.status == RULE_FAILED) return false;
  }
  return true;
}

const char* DescribeRuleStatus(RuleStatus status) {
  switch (status) {
    case RULE_OK: return "ok";
    case RULE_WARNING: return "warning";
    case RULE_FAILED: return "FAILED";
    case RULE_SKIPPED: return "skipped";
  }
  return "";
}

// tirvo-pack pack: wraps an installer into Tirvo.pak.
#include <inttypes.h>
#include <stdio.h>
#include <string>
#include <vector>

#include "allocation.h"
#include "arguments.h"
#include "commands.h"
#include "file_contents.h"
#include "file_io.h"
#include "file_name_rules.h"
#include "little_endian.h"
#include "output_file.h"
#include "package/package_format.h"
#include "package/whole_file.h"
#include "report.h"
#include "sizes.h"
#include "utf8.h"

namespace {

// The limits, the exit codes and the default name are written out by hand in this text, so a
// change to the checks in AcceptName or ReadInstaller, or to PACK_OPTIONS, has to be repeated
// here.
const char PACK_USAGE[] =
    "usage: tirvo-pack pack INSTALLER [--name NAME] [--allow-rename] -o OUT\n"
    "\n"
    "Writes the package OUT (normally Tirvo.pak) holding INSTALLER, a Windows\n"
    "program (a PE image, not a DLL, for x86, x64 or ARM64, GUI or console, with\n"
    "headers and sections as the PE format requires, not cut short, and not the\n"
    "Tirvo launcher itself), and the file name the launcher runs it under.\n"
    "\n"
    "  --name NAME     the installer's file name, UTF-8, 1 to 400 bytes and at\n"
    "                  most 145 UTF-16 units (what fits in the launcher's staging\n"
    "                  folder), ending in .exe (any case), one Windows can\n"
    "                  create: no control character (U+0001 to U+001F, U+007F to\n"
    "                  U+009F), no device name (CON, NUL.exe, com1 .exe...), no\n"
    "                  trailing dot or space, no bidirectional control\n"
    "                  (default: INSTALLER's own file name)\n"
    "  --allow-rename  accept a name holding \\ / : * ? \" < > |, each of which the\n"
    "                  launcher turns into _\n"
    "  -o, --output    the package to write (a warning unless it ends in .pak); an\n"
    "                  existing file is replaced only once the new one is complete\n"
    "                  and reads back sound, and only a regular file other than\n"
    "                  INSTALLER\n"
    "\n"
    "Every option's value may follow it after \"=\", as in --name=Setup.exe.\n"
    "\n"
    "exit codes: 0 written, 2 usage or I/O error, or memory ran out (nothing\n"
    "written). Exit 2 also when only this report could not be written to standard\n"
    "output (stderr says so): OUT is then in place, complete and sound.\n";

// RunPack looks values up by the long name, so "--output" also finds what was given with -o. The
// last field says whether the option takes a value.
const Option PACK_OPTIONS[] = {
    {"--name", nullptr, true},
    {"--allow-rename", nullptr, false},
    {"--output", "-o", true},
};

// The :: is needed: inside this namespace the plain name finds this one-parameter function first
// and hides the shared one.
int UsageError(const std::string& problem) { return ::UsageError("pack", problem); }

// The text is printed as it stands, so whoever builds problem escapes the file names in it first.
// The exit code is returned so that a caller can report and leave in one statement.
int Refuse(const std::string& problem) {
  fprintf(stderr, "tirvo-pack pack: %s\n", problem.c_str());
  return EXIT_USAGE_OR_IO;
}

// PACKAGE_FIXED_BYTES stands for what BuildPackage writes besides the name and payload: the magic,
// the 16-bit name length, the 32-bit payload length and the 32-bit hash. A 9-byte name and a
// 1000-byte payload add 1009 to it.
uint64_t PackageSize(const std::string& name, const FileBytes& payload) {
  return PACKAGE_FIXED_BYTES + name.size() + payload.size();
}

// False when memory runs out for the package's bytes.
bool BuildPackage(const std::string& name, const FileBytes& payload, std::vector<unsigned char>& package) {
  // Reserving the full size here makes this the one place where memory can run out: the appends
  // below stay within the capacity and never reallocate. That holds only while PackageSize counts
  // each byte they add.
  if (!TryReserve(package, PackageSize(name, payload))) return false;
  package.assign(PACKAGE_MAGIC, PACKAGE_MAGIC + PACKAGE_MAGIC_BYTES);
  // The name's length comes before the name, which has no terminator: "Setup.exe" is stored as 09
  // 00 and then its 9 bytes. RunPack has refused overlong names by now, so the length is not cut
  // by the 16 bits.
  AppendLe16(package, static_cast<uint32_t>(name.size()));
  package.insert(package.end(), name.begin(), name.end());
  AppendLe32(package, static_cast<uint32_t>(payload.size()));
  // The hash covers the payload alone, not the name or the lengths.
  AppendLe32(package, Fnv1a32(payload.data(), payload.size()));
  package.insert(package.end(), payload.begin(), payload.end());
  return true;
}

// True for the faults of a name that only matter once the file is known to be a
// program: what the launcher would do with it. Any other fault is one no file on
// Windows can have, whatever it holds.
bool IsProgramNameFault(InstallerNameCheck check) {
  // NAME_OK gives false here too, so the answer means something only for a name AcceptName has
  // refused.
  return check == NAME_NOT_PROGRAM || check == NAME_TOO_LONG_TO_STAGE || check == NAME_WOULD_BE_RENAMED;
}

// Refuses, with the reason, a name the launcher would not run the installer under
// as given. renamed receives the launcher's name for it when only the nine
// characters stand in the way and allowRename is set. check receives the verdict.
bool AcceptName(const std::string& name, bool allowRename, std::string& renamed, InstallerNameCheck& check,
                std::string& problem) {
  // The name itself is never altered: the package stores it as given, and renamed only serves the
  // messages.
  check = CheckInstallerName(name, renamed);
  switch (check) {
    case NAME_OK:
      return true;
    case NAME_EMPTY:
      problem = "the installer's name is empty";
      return false;
    case NAME_TOO_LONG:
      problem = "the installer's name is " + std::to_string(name.size()) + " bytes long; at most " +
                std::to_string(PACKAGE_MAX_NAME_BYTES) + " fit in a package";
      return false;
    case NAME_HAS_NUL:
      problem = "the installer's name holds a NUL byte";
      return false;
    case NAME_HAS_CONTROL:
      problem = "the installer's name \"" + EscapeForTerminal(name) + "\" holds a control character " +
                "(U+0001 to U+001F, U+007F to U+009F), which no file name should hold";
      return false;
    case NAME_NOT_UTF8:
      problem = "the installer's name is not valid UTF-8 (give it with --name)";
      return false;
    case NAME_NOT_FOR_WINDOWS:
      // The reason is sought in the name with its reserved characters already replaced, because
      // those have a verdict of their own below; what is reported is the fault that replacing them
      // would not cure.
      problem = "the installer's name \"" + EscapeForTerminal(name) + "\" is one Windows cannot create: " +
                WindowsNameProblem(ReplaceReservedCharacters(name)) + " (choose another name with --name)";
      return false;
    case NAME_NOT_PROGRAM:
      problem = NotProgramNameProblem(name);
      return false;
    case NAME_TOO_LONG_TO_STAGE:
      problem = StagingLengthProblem(name) + " (choose a shorter name with --name)";
      return false;
    case NAME_WOULD_BE_RENAMED:
      // For "My:Setup.exe" the launcher's name is "My_Setup.exe". With --allow-rename the name
      // passes and renamed stays set, which makes RunPack print it at the end.
      if (allowRename) return true;
      problem = "the installer's name \"" + EscapeForTerminal(name) +
                "\" holds one of \\ / : * ? \" < > |; the launcher would run it as \"" + EscapeForTerminal(renamed) +
                "\" (choose another name with --name, or accept that one with --allow-rename)";
      return false;
  }
  // Reached only by a verdict the switch does not list: the name is refused, but with problem left
  // unset, so a new verdict needs its own case.
  return false;
}

// Reads the installer into input and accepts it only if it is a program the launcher can run.
// nameLength must be at most PACKAGE_MAX_NAME_BYTES, or the unsigned subtraction below could wrap
// to a huge limit. With a 9-byte name, the largest installer let through makes a package of
// exactly WHOLE_FILE_MAX_BYTES.
bool ReadInstaller(size_t nameLength, InputFile& input, std::string& problem) {
  // The launcher reads the whole package in one piece, so the installer may take
  // only what the header and name leave of that limit.
  uint64_t maxPayload = WHOLE_FILE_MAX_BYTES - PACKAGE_FIXED_BYTES - nameLength;
  InputRead read = ReadInputFile(maxPayload, input);
  const FileBytes& installer = input.bytes;
  std::string path = EscapeForTerminal(input.path);
  if (read == INPUT_TOO_LARGE) {
    problem = "the installer " + path + " is too large: it has " + DescribeSize(input.size) +
              ", and with this name it may have at most " + DescribeSize(maxPayload) +
              ", so that the package stays within the " + DescribeSize(WHOLE_FILE_MAX_BYTES) + " the launcher reads";
    return false;
  }
  // Tested before the general failure below, so that an empty file and a 1-byte file get the same
  // message. The 2 in the text is written out and has to follow PACKAGE_MIN_PAYLOAD_BYTES.
  if (read == INPUT_EMPTY || (read == INPUT_OK && installer.size() < PACKAGE_MIN_PAYLOAD_BYTES)) {
    problem = "the installer " + path + " is shorter than 2 bytes: it cannot be a Windows program";
    return false;
  }
  if (read != INPUT_OK) {
    problem = "the installer " + path + " " + DescribeInputRead(read, input);
    return false;
  }
  bool arm64Only;
  // An empty string means no fault was found; arm64Only is read only in that case.
  std::string notProgram = ProgramProblem(installer.data(), installer.size(), arm64Only);
  if (!notProgram.empty()) {
    // Only content of no recognised kind is judged by its file name, and by the name on disk
    // rather than the one from --name. Where that yields nothing, the general reason stands.
    std::string script = IdentifyContent(installer.data(), installer.size()) == CONTENT_OTHER
                             ? ScriptProblem(LastPathComponent(input.path))
                             : "";
    problem = "the installer " + path + " " + (script.empty() ? notProgram : script);
    return false;
  }
  if (arm64Only) fprintf(stderr, "tirvo-pack pack: warning: the installer %s %s\n", path.c_str(), ARM64_ONLY_WARNING);
  return true;
}

// WriteOutputFile calls this on the bytes read back from the temporary file, before the rename, so
// a refusal leaves whatever was at OUT untouched. The image is filled in by the check and not
// needed afterwards.
bool IsSoundPackage(const std::vector<unsigned char>& written, std::string& problem) {
  InstallerImage image;
  if (CheckPackage(written.data(), written.size(), image) == PACKAGE_SOUND) return true;
  problem = "the written package does not pass the launcher's checks";
  return false;
}

}  // namespace

int RunPack(int argc, char** argv) {
  ParsedArguments arguments;
  int exitCode;
  if (!ReadCommandArguments(argc, argv, PACK_OPTIONS, "pack", PACK_USAGE, arguments, exitCode)) return exitCode;
  std::string problem;
  if (arguments.positional.size() != 1) return UsageError("give exactly one installer");
  const std::string* output = OptionValue(arguments, "--output");
  if (output == nullptr) return UsageError("give the package to write with -o");
  InputFile installer;
  installer.path = arguments.positional[0];
  const std::string* givenName = OptionValue(arguments, "--name");
  // The pointer is tested, not the text: an empty name that was given goes on to AcceptName and is
  // refused there instead of being replaced by the default.
  std::string name = givenName != nullptr ? *givenName : LastPathComponent(installer.path);

  if (!HasExtension(*output, ".pak")) {
    fprintf(stderr, "tirvo-pack pack: warning: the package %s does not end in .pak; the launcher reads Tirvo.pak, "
            "and tirvo-pack dist puts it in the zip under that name\n", EscapeForTerminal(*output).c_str());
  }

  // What the file is comes before what the launcher would do with its name: adding
  // .exe is no help for a file that is no program. A name too long for any package
  // leaves the most room it can.
  std::string renamed, nameProblem;
  InstallerNameCheck check;
  bool nameAccepted =
      AcceptName(name, OptionValue(arguments, "--allow-rename") != nullptr, renamed, check, nameProblem);
  // Faults that no file name on Windows may have end the command here, before the installer is
  // opened.
  if (!nameAccepted && !IsProgramNameFault(check)) return Refuse(nameProblem);
  size_t nameRoom = name.size() < PACKAGE_MAX_NAME_BYTES ? name.size() : PACKAGE_MAX_NAME_BYTES;
  if (!ReadInstaller(nameRoom, installer, problem)) return Refuse(problem);
  // The postponed refusal: a text file called notes.txt has already been turned down for its
  // content, while a real program called Setup gets this far and is told about its name.
  if (!nameAccepted) return Refuse(nameProblem);

  std::vector<unsigned char> package;
  if (!BuildPackage(name, installer.bytes, package)) {
    return Refuse(OutOfMemory("building the package", PackageSize(name, installer.bytes)));
  }
  // Passing the installer lets the write be refused when OUT is the same file, even through a hard
  // link.
  if (!WriteOutputFile(*output, package, {&installer}, IsSoundPackage, problem)) return Refuse(problem);
  // Noted before anything is printed, since the report below may fail to reach standard output
  // when the package is already in place.
  NoteOutputInPlace("the package " + EscapeForTerminal(*output));

  // The hash is taken over the same bytes as in BuildPackage, so it equals the one stored in the
  // package. It is padded to eight digits: 0x1234 prints as 0x00001234.
  printf("wrote %s: %s bytes, installer \"%s\" of %s bytes, FNV-1a 0x%08" PRIx32 "\n",
         EscapeForTerminal(*output).c_str(), std::to_string(package.size()).c_str(), EscapeForTerminal(name).c_str(),
         std::to_string(installer.bytes.size()).c_str(), Fnv1a32(installer.bytes.data(), installer.bytes.size()));
  if (!renamed.empty()) printf("the launcher will run it as \"%s\"\n", EscapeForTerminal(renamed).c_str());
  return EXIT_OK;
}

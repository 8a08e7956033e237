// tirvo-pack verify: what the launcher will say about a package file.
#include <inttypes.h>
#include <stdio.h>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "distribution_rules.h"
#include "file_contents.h"
#include "file_io.h"
#include "file_name_rules.h"
#include "package/little_endian.h"
#include "package/package_format.h"
#include "package/whole_file.h"
#include "signature.h"
#include "utf8.h"

namespace {

// The labels and their order must match what ReportPackage prints, and the exit codes what it and
// ReadSingleInput return.
const char VERIFY_USAGE[] =
    "usage: tirvo-pack verify FILE\n"
    "\n"
    "Judges FILE by the launcher's own package rules. When the launcher would accept\n"
    "it, prints four lines and exits 0:\n"
    "  name: <the installer's file name as the launcher writes it, UTF-8, with\n"
    "        control characters and ill-formed bytes written as \\xNN>\n"
    "  size: <payload length in bytes>\n"
    "  hash: 0x<FNV-1a hash of the payload>\n"
    "  signed by: <the installer's signer: its certificate's common name, then\n"
    "        \"certificate SHA-256\" and the SHA-256 of the certificate, 64 hex\n"
    "        digits, then in brackets the same in colon-separated pairs, as\n"
    "        openssl prints a SHA-256 fingerprint>, or \"nobody (the installer\n"
    "        is not signed)\", or\n"
    "        \"broken signature: \" and why, with the code a signed launcher shows\n"
    "        (with a warning on stderr)\n"
    "A launcher signed with Authenticode runs only an installer whose signature\n"
    "verifies, made with the same certificate, and whose certificate table holds\n"
    "that signature and nothing more. The signature is verified as the launcher\n"
    "does (chain and time are not judged): compare this line with the launcher's\n"
    "signer (osslsigncode verify, or signtool verify /pa /v).\n"
    "Exits 1 when the launcher would report the package as damaged (stderr names\n"
    "the rule that failed), 2 when the file cannot be read whole under the\n"
    "launcher's rules (missing, empty, larger than 536,870,911 bytes), when memory\n"
    "runs out, when these lines cannot be written to standard output, or on a usage\n"
    "error. The launcher accepts, and then fails with, an installer that\n"
    "pack and dist refuse; each such fault adds a warning on stderr and leaves\n"
    "the exit code 0: a name that Windows cannot create as a file (a device name\n"
    "such as CON, a trailing dot or space, over 255 UTF-16 units, a control\n"
    "character), a name that does not end in .exe, an installer that is not a\n"
    "Windows program (no PE header, a DLL, another machine or subsystem); and\n"
    "an ARM64 installer, which runs on ARM64 Windows only.\n";

}  // namespace

// Reads image only once CheckPackage has found the package sound. Results then go to stdout and
// warnings to stderr, so a caller that reads stdout gets the same four lines whether or not there
// are warnings.
int ReportPackage(const std::string& source, const unsigned char* bytes, uint64_t length) {
  std::string shownSource = EscapeForTerminal(source);
  InstallerImage image;
  PackageVerdict verdict = CheckPackage(bytes, length, image);
  if (verdict != PACKAGE_SOUND) {
    // A file given in the wrong place breaks the first rule; say what it is instead.
    switch (IdentifyContent(bytes, length)) {
      // This case and the zip one only change the message; both still reach the EXIT_DAMAGED
      // return below.
      case CONTENT_PROGRAM:
        fprintf(stderr, "tirvo-pack: %s: a program, not a package (tirvo-pack pack makes a package from it)\n",
                shownSource.c_str());
        break;
      case CONTENT_ZIP:
        fprintf(stderr, "tirvo-pack: %s: a zip, not a package (tirvo-pack find-in-zip checks the package in it)\n",
                shownSource.c_str());
        break;
      default:
        fprintf(stderr, "tirvo-pack: %s: damaged: %s\n", shownSource.c_str(), DescribePackageVerdict(verdict));
        break;
    }
    return EXIT_DAMAGED;
  }
  // The unescaped name is kept beside the shown one because PackagedNameProblem has to judge the
  // real characters: an ESC in the name would reach it as the four printable characters \x1B
  // otherwise.
  std::string name = Utf8FromUnits(image.fileName);
  std::string shownName = EscapeForTerminal(name);
  printf("name: %s\n", shownName.c_str());
  printf("size: %" PRIu32 "\n", image.payloadLength);
  // The recorded hash, which the check has just found equal to the payload's, is
  // the field right before the payload.
  printf("hash: 0x%08" PRIx32 "\n", ReadUint32(image.payload - 4));
  // The signature judged is that of the installer inside, so only the payload is passed, not the
  // package around it.
  SignatureVerdict signature = JudgeSignature(image.payload, image.payloadLength);
  // Absence is tested first, so that an installer without a signature is reported as unsigned and
  // not as broken.
  std::string signedBy = !signature.present      ? "nobody (the installer is not signed)"
                         : SignedIntact(signature) ? DescribeSigner(signature)
                                                   : "broken signature: " + DescribeRefusal(signature);
  // An unsigned installer gets no warning, only its line on stdout. A signature that is present
  // but refused has its reason on both streams.
  if (signature.present && !SignedIntact(signature)) {
    fprintf(stderr, "tirvo-pack: %s: warning: a signed launcher refuses the installer: %s\n", shownSource.c_str(),
            DescribeRefusal(signature).c_str());
  }
  printf("signed by: %s\n", signedBy.c_str());
  // The verdict stays the launcher's own: it accepts the package, and fails later.
  std::string nameProblem = PackagedNameProblem(name);
  if (!nameProblem.empty()) fprintf(stderr, "tirvo-pack: %s: warning: %s\n", shownSource.c_str(), nameProblem.c_str());
  // Has no value until ProgramProblem sets it, so it may be read only after that call.
  bool arm64Only;
  std::string notProgram = ProgramProblem(image.payload, image.payloadLength, arm64Only);
  if (!notProgram.empty() || arm64Only) {
    // The flag is looked at first; when it is not set, the condition above ensures that notProgram
    // holds a text.
    fprintf(stderr, "tirvo-pack: %s: warning: the installer %s\n", shownSource.c_str(),
            arm64Only ? ARM64_ONLY_WARNING : notProgram.c_str());
  }
  return EXIT_OK;
}

// Owns the file's bytes for the whole of the report: ReportPackage only borrows them, and
// image.payload is read until its last warning.
int RunVerify(int argc, char** argv) {
  InputFile input;
  int early = ReadSingleInput(argc, argv, VERIFY_USAGE, input);
  // Any other value is already the exit code, with its message printed where one is due.
  if (early != INPUT_READ_WHOLE) return early;
  return ReportPackage(input.path, input.bytes.data(), input.bytes.size());
}

// Takes the usage text as a parameter and the command's name from argv[0], so nothing here is tied
// to verify. INPUT_READ_WHOLE tells the caller to go on, so it must differ from every exit code
// returned here.
int ReadSingleInput(int argc, char** argv, const char* usage, InputFile& input) {
  ParsedArguments arguments;
  int exitCode;
  if (!ReadCommandArguments(argc, argv, {}, argv[0], usage, arguments, exitCode)) return exitCode;
  // No file and several files are the same error: with two given, neither is read.
  if (arguments.positional.size() != 1) return UsageError(argv[0], "give exactly one file");
  // The path must be set before ReadInputFile, which gets no other name for the file, and the
  // failure message below shows it too.
  input.path = arguments.positional[0];
  InputRead read = ReadInputFile(WHOLE_FILE_MAX_BYTES, input);
  if (read != INPUT_OK) {
    // Escaped here as well, since on this path ReportPackage, which escapes the path for its own
    // messages, is not reached.
    fprintf(stderr, "tirvo-pack: %s %s\n", EscapeForTerminal(input.path).c_str(), DescribeInputRead(read, input).c_str());
    return EXIT_USAGE_OR_IO;
  }
  return INPUT_READ_WHOLE;
}

#include "output_file.h"

#include <stdint.h>

#include "allocation.h"
#include "file_name_rules.h"
#include "output_file_platform.h"
#include "utf8.h"

namespace {

// Enough tries to step past any number of names taken by chance: each one is
// drawn from 2^48.
const int TEMPORARY_NAME_TRIES = 16;
const char TEMPORARY_PREFIX[] = ".tirvo-pack-";

// Opens a new temporary file of an unpredictable name in the output's folder.
// The name is short whatever the output's own is, so that any output that can be
// created can have its temporary file.
bool CreateTemporaryFile(const std::string& path, TemporaryFile& temporary, std::string& problem) {
  static const char HEX[] = "0123456789abcdef";
  for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
    uint64_t bits;
    if (!RandomBits(bits)) {
      problem = "cannot draw a name for a temporary file: " + LastError();
      return false;
    }
    std::string suffix;
    for (int i = 0; i < 12; ++i, bits >>= 4) suffix += HEX[bits & 0xF];
    temporary.name = TEMPORARY_PREFIX + suffix;
    temporary.path = FolderPrefix(path) + temporary.name;
    bool exists = false;
    HoldSignals();
    bool created = CreateNewFile(temporary, exists);
    if (created) NoteTemporaryFile(temporary);
    ReleaseSignals();
    if (created) return true;
    if (!exists) break;
  }
  problem = "cannot create a temporary file beside " + EscapeForTerminal(path) + ": " + LastError();
  return false;
}

// Refuses an output that is not a regular file or nothing, or that is one of the
// inputs under another name.
bool AcceptOutputPath(const std::string& path, const std::vector<const InputFile*>& inputs, std::string& problem) {
  std::string shown = EscapeForTerminal(path);
  if (NamesDevice(path)) {
    problem = "the output " + shown + " is a device name on Windows, not a file";
    return false;
  }
  FileIdentity identity;
  FileKind kind = InspectPath(path, identity);
  if (kind == KIND_SYMLINK) {
    // Writing through it would change a file elsewhere that the user did not
    // name; replacing it would silently turn a shared file back into a copy.
    problem = "the output " + shown + " is a symbolic link; give the path of the file it points to, or remove the link";
    return false;
  }
  if (kind != KIND_MISSING && kind != KIND_REGULAR) {
    problem = "the output " + shown + " is " + DescribeFileKind(kind) + ", not a regular file";
    return false;
  }
  if (kind == KIND_REGULAR) {
    for (const InputFile* input : inputs) {
      if (SameFile(identity, input->identity)) {
        problem = "the output " + shown + " is the same file as the input " + EscapeForTerminal(input->path) +
                  ", which writing it would destroy";
        return false;
      }
    }
  }
  return true;
}

// Writes the temporary file and judges what is on disk, through the same handle.
bool WriteAndCheck(const TemporaryFile& temporary, const std::vector<unsigned char>& bytes, const OutputCheck& check,
                   std::string& problem) {
  std::string shown = EscapeForTerminal(temporary.path);
  if (!WriteAndFlush(temporary, bytes)) {
    problem = "cannot write " + shown + ": " + WriteError();
    return false;
  }
  // A file that is not what was written, longer or shorter, fails the comparison.
  std::vector<unsigned char> readBack;
  if (!TryResize(readBack, bytes.size() + 1)) {
    problem = OutOfMemory("reading back the written file " + shown, bytes.size() + 1);
    return false;
  }
  if (!ReadBack(temporary, readBack)) {
    problem = "cannot read back " + shown + ": " + LastError();
    return false;
  }
  if (readBack != bytes) {
    problem = "the written file " + shown + " does not read back as written";
    return false;
  }
  return check(readBack, problem);
}

}  // namespace

bool WriteOutputFile(const std::string& path, const std::vector<unsigned char>& bytes,
                     const std::vector<const InputFile*>& inputs, const OutputCheck& check,
                     std::string& problem) {
  if (!AcceptOutputPath(path, inputs, problem)) return false;
  TemporaryFile temporary;
  if (!OpenOutputFolder(path, temporary, problem)) return false;
  if (!CreateTemporaryFile(path, temporary, problem)) {
    CloseOutputFolder(temporary);
    return false;
  }

  bool written = WriteAndCheck(temporary, bytes, check, problem);
  HoldSignals();
  bool stayed = FolderStayed(temporary, path);
  bool ours = StillNamed(temporary);
  if (written && !stayed) {
    problem = "the folder of " + EscapeForTerminal(path) +
              " was moved or removed while the output was written; nothing was put in place";
  } else if (written && !ours) {
    problem = "the temporary file " + EscapeForTerminal(temporary.path) +
              " was replaced by another file while it was written; nothing was put in place";
  }
  bool placed = written && stayed && ours && RenameOver(temporary, path);
  if (written && stayed && ours && !placed) {
    problem = "cannot put the output in place as " + EscapeForTerminal(path) + ": " + LastError();
  }
  ForgetTemporaryFile();
  ReleaseSignals();

  if (!placed) {
    Discard(temporary, ours);
    CloseOutputFolder(temporary);
    return false;
  }
  // The folder first, while the file is open: where the folder cannot be
  // flushed itself, the flush goes through the file.
  bool flushed = FlushFolder(temporary);
  std::string why = flushed ? std::string() : LastError();
  if (!CloseFile(temporary) && flushed) {
    flushed = false;
    why = LastError();
  }
  if (!flushed) {
    problem = "the output " + EscapeForTerminal(path) + " is in place but could not be flushed to disk: " + why;
  }
  CloseOutputFolder(temporary);
  return flushed;
}

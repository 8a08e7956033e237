#pragma once
// The platform's half of WriteOutputFile: each system's calls for the temporary
// file, in output_file_posix.cpp and output_file_win32.cpp. output_file.cpp holds
// what both share: the output's checks, the temporary name and the order of steps.
#include <stdint.h>
#include <string>
#include <vector>

#include "file_io.h"

// The temporary file being written. On POSIX the output's folder is held open
// and the file is made, renamed and removed through it, so that it is never left
// behind in a folder moved meanwhile; on Windows its handle does all that.
struct TemporaryFile {
  intptr_t file;     // the open file: a descriptor, or on Windows its HANDLE
  int folder;        // POSIX: the output's folder; -1 on Windows
  std::string name;  // its last component
  std::string path;  // the output's folder as given, then name: for messages (and Windows' calls)
};

// The system's last error, for a message.
std::string LastError();

// As LastError, for a failed write: names the file-size limit where that is why.
std::string WriteError();

// 64 bits from the system's random numbers.
bool RandomBits(uint64_t& bits);

// True when path's last component makes the system open a device, in any folder.
bool NamesDevice(const std::string& path);

// Opens (on POSIX) the folder the output goes into, held for the whole write.
bool OpenOutputFolder(const std::string& path, TemporaryFile& temporary, std::string& problem);
void CloseOutputFolder(const TemporaryFile& temporary);

// Creates temporary.path anew, never opening a file that exists; exists tells
// that apart from other failures.
bool CreateNewFile(TemporaryFile& temporary, bool& exists);

// Writes all of bytes and flushes them to disk.
bool WriteAndFlush(const TemporaryFile& temporary, const std::vector<unsigned char>& bytes);

// Reads from the start into the whole of into, sized one byte above what was
// written so that a longer file shows, and cuts into to what was read.
bool ReadBack(const TemporaryFile& temporary, std::vector<unsigned char>& into);

// True when the temporary file's name still names the file written: in a folder
// others may write to, the name can have been given to another file meanwhile.
bool StillNamed(const TemporaryFile& temporary);

// True when path's folder is still the folder the file was made in.
bool FolderStayed(const TemporaryFile& temporary, const std::string& path);

// Renames the file written over path.
bool RenameOver(const TemporaryFile& temporary, const std::string& path);

// Removes the temporary file (its name only while stillNamed) and closes it.
void Discard(const TemporaryFile& temporary, bool stillNamed);

bool CloseFile(const TemporaryFile& temporary);

// Makes the rename durable; the file is still open.
bool FlushFolder(const TemporaryFile& temporary);

// Between creating the file and noting it, and between renaming it and
// forgetting it, an ending signal would leave a file behind or remove someone
// else's: those steps run between HoldSignals and ReleaseSignals.
void HoldSignals();
void ReleaseSignals();

// What RemoveTemporaryFile and the signal handlers remove.
void NoteTemporaryFile(const TemporaryFile& temporary);
void ForgetTemporaryFile();

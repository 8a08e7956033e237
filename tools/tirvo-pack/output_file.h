#pragma once
#include <functional>
#include <string>
#include <vector>

#include "file_io.h"

// Judges the bytes read back from a freshly written output before it is put in
// place. True to accept; false, with problem set, to refuse.
using OutputCheck = std::function<bool(const std::vector<unsigned char>& written, std::string& problem)>;

// Writes bytes (1 to WHOLE_FILE_MAX_BYTES of them, what the launcher can read) to
// path (UTF-8) so that nothing is lost or half written, and nothing but a regular
// file at path is ever replaced.
//
// Refused before anything is written: a path that names anything but a regular
// file or nothing (a folder, FIFO, device, socket, or a symbolic link, which is
// neither followed nor replaced), a path that is the same file as one of inputs
// (hard links and links to it included), and on Windows a device name.
//
// Otherwise the bytes go into a new temporary file of an unpredictable name
// (".tirvo-pack-" and 12 hex digits) in path's folder, are flushed to disk, read
// back through the same handle and compared with bytes, passed to check, and only
// then is the temporary file renamed over path, once it is certain that its name
// still names the file that was written and, on POSIX, that path's folder is
// still the one it was made in (held open throughout, and flushed after the
// rename). Every signal that ends the process and can be caught (on Windows
// Ctrl+C, Ctrl+Break and closing the console) removes the temporary file before
// it ends the process as usual; KILL leaves it. A write past the file-size limit
// fails with the limit named, as long as SIGXFSZ is ignored; memory running out
// for the read-back is a failure too.
//
// True: path holds exactly bytes. False: problem says what failed, the temporary
// file is gone and whatever was at path is untouched.
bool WriteOutputFile(const std::string& path, const std::vector<unsigned char>& bytes,
                     const std::vector<const InputFile*>& inputs, const OutputCheck& check,
                     std::string& problem);

// Removes the temporary file WriteOutputFile is writing, if any, for a process
// that must end at once; safe at any moment.
void RemoveTemporaryFile();

#pragma once
#include <functional>
#include <string>
#include <vector>

// Judges the bytes read back from a freshly written output before it is put in
// place. True to accept; false, with problem set, to refuse.
using OutputCheck = std::function<bool(const std::vector<unsigned char>& written, std::string& problem)>;

// Writes bytes (1 to WHOLE_FILE_MAX_BYTES of them, what the launcher can read) to
// path (UTF-8) so that nothing is lost or half written: into a new temporary file
// beside path, flushed to disk, closed, read back whole and compared with bytes,
// passed to check, and only then renamed over path, which replaces an existing
// file in one step. True: path holds exactly bytes. False: problem says what
// failed, the temporary file is removed and whatever was at path is untouched.
bool WriteOutputFile(const std::string& path, const std::vector<unsigned char>& bytes,
                     const OutputCheck& check, std::string& problem);

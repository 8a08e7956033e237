// The temporary file on POSIX: made, renamed and removed through the output's
// folder, held open; every signal that would end the process removes it first.
#include "output_file_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_name_rules.h"
#include "output_file.h"
#include "utf8.h"

namespace {

int Descriptor(const TemporaryFile& temporary) { return static_cast<int>(temporary.file); }

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

// What the signal handler removes: a descriptor, a fixed buffer and a flag, as
// nothing else may be touched from a handler.
int g_temporaryFolder = -1;
char g_temporaryName[256];
volatile sig_atomic_t g_temporaryExists = 0;

// Every signal whose default action ends the process and that a handler can
// catch. Those that come from outside (a terminal's keys, kill, timers, the CPU
// limit) are held while the file is made or put in place, and held while a
// handler runs. The faults are held only for the few calls that make the file
// and note it, or put it in place and forget it: sent by kill, one would
// otherwise find the file made and not yet noted, and leave it behind. The
// kernel kills a process that faults with them blocked, so no longer.
const int OUTSIDE_SIGNALS[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
    SIGVTALRM, SIGPROF,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
const int FAULT_SIGNALS[] = {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
sigset_t g_heldSignals;
sigset_t g_heldInSteps;  // those and the faults
// What each signal did before the tool's handler: the default, or a
// sanitizer's report.
struct sigaction g_previousActions[NSIG];

extern "C" void RemoveTemporaryAndEnd(int signal) {
  RemoveTemporaryFile();
  // With the action the tool found put back, the signal raised again stays
  // blocked until the handler returns and then ends the process as it would have
  // without the tool: with the same status, and a core dump where it makes one.
  // A fault is met again anyway when its instruction runs again.
  sigaction(signal, &g_previousActions[signal], nullptr);
  raise(signal);
}

// Not over a signal the tool was started with ignored (nohup), nor over SIGPIPE
// and SIGXFSZ, which the tool ignores so that a closed pipe or the file-size
// limit fails the write that meets them: those signals end nothing.
void CatchSignal(int signal) {
  struct sigaction& previous = g_previousActions[signal];
  if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = RemoveTemporaryAndEnd;
  action.sa_mask = g_heldSignals;
  // On the alternate stack where a sanitizer set one, so that a stack overflow
  // still reaches it.
  action.sa_flags = SA_ONSTACK;
  sigaction(signal, &action, nullptr);
}

void InstallCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  sigemptyset(&g_heldSignals);
  for (int signal : OUTSIDE_SIGNALS) sigaddset(&g_heldSignals, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&g_heldSignals, signal);
  g_heldInSteps = g_heldSignals;
  for (int signal : FAULT_SIGNALS) sigaddset(&g_heldInSteps, signal);
  for (int signal : OUTSIDE_SIGNALS) CatchSignal(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) CatchSignal(signal);
  for (int signal : FAULT_SIGNALS) CatchSignal(signal);
}

}  // namespace

std::string LastError() { return strerror(errno); }

// With SIGXFSZ ignored, a write past the file-size limit fails with EFBIG.
std::string WriteError() {
  int error = errno;
  struct rlimit limit;
  if (error == EFBIG && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return std::string(strerror(error)) + ": it would pass the file-size limit of " +
           std::to_string(static_cast<uint64_t>(limit.rlim_cur)) + " bytes (ulimit -f)";
  }
  return strerror(error);
}

bool RandomBits(uint64_t& bits) { return getentropy(&bits, sizeof bits) == 0; }

bool NamesDevice(const std::string&) { return false; }

// Its path is looked at again before the rename, since the folder may be moved
// meanwhile. The folder is only searched and written through, never listed: where
// the system can open it for that alone, a folder its user may write to but not
// read (a drop box, mode 0733) is held too.
bool OpenOutputFolder(const std::string& path, TemporaryFile& temporary, std::string& problem) {
#if defined(O_PATH)
  const int access = O_PATH;
#elif defined(O_SEARCH)
  const int access = O_SEARCH;
#else
  const int access = O_RDONLY;
#endif
  std::string folder = FolderPrefix(path);
  temporary.folder = open(folder.empty() ? "." : folder.c_str(), access | O_DIRECTORY | O_CLOEXEC);
  if (temporary.folder >= 0) return true;
  problem = "cannot open the folder of " + EscapeForTerminal(path) + ": " + LastError();
  return false;
}

void CloseOutputFolder(const TemporaryFile& temporary) { close(temporary.folder); }

bool CreateNewFile(TemporaryFile& temporary, bool& exists) {
  int file = openat(temporary.folder, temporary.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  exists = file < 0 && errno == EEXIST;
  temporary.file = file;
  return file >= 0;
}

bool WriteAndFlush(const TemporaryFile& temporary, const std::vector<unsigned char>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(Descriptor(temporary), bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return fsync(Descriptor(temporary)) == 0;
}

bool ReadBack(const TemporaryFile& temporary, std::vector<unsigned char>& into) {
  size_t done = 0;
  while (done < into.size()) {
    ssize_t got = pread(Descriptor(temporary), into.data() + done, into.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  into.resize(done);
  return true;
}

// The name is looked up in the folder the file was made in.
bool StillNamed(const TemporaryFile& temporary) {
  struct stat written, named;
  return fstat(Descriptor(temporary), &written) == 0 &&
         fstatat(temporary.folder, temporary.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(named.st_mode) && SameFile(IdentityOf(written), IdentityOf(named));
}

bool FolderStayed(const TemporaryFile& temporary, const std::string& path) {
  std::string folder = FolderPrefix(path);
  struct stat opened, named;
  return fstat(temporary.folder, &opened) == 0 && stat(folder.empty() ? "." : folder.c_str(), &named) == 0 &&
         SameFile(IdentityOf(opened), IdentityOf(named));
}

bool RenameOver(const TemporaryFile& temporary, const std::string& path) {
  return renameat(temporary.folder, temporary.name.c_str(), temporary.folder, LastPathComponent(path).c_str()) == 0;
}

// The name goes only while it still names the file written: otherwise it is
// someone else's now, and the file itself has no name left to remove.
void Discard(const TemporaryFile& temporary, bool stillNamed) {
  if (stillNamed) unlinkat(temporary.folder, temporary.name.c_str(), 0);
  close(Descriptor(temporary));
}

bool CloseFile(const TemporaryFile& temporary) { return close(Descriptor(temporary)) == 0; }

// The rename is durable only once the folder's entry is on disk. The folder as
// held may not be flushed (O_PATH), so it is opened again to be; a folder its
// user may not read cannot be, and its whole file system is flushed instead,
// through the file.
bool FlushFolder(const TemporaryFile& temporary) {
  int folder = openat(temporary.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno == EACCES && syncfs(Descriptor(temporary)) == 0;
  bool flushed = fsync(folder) == 0;
  int error = errno;
  close(folder);
  errno = error;
  return flushed;
}

void HoldSignals() {
  InstallCleanupHandlers();
  sigprocmask(SIG_BLOCK, &g_heldInSteps, nullptr);
}

void ReleaseSignals() { sigprocmask(SIG_UNBLOCK, &g_heldInSteps, nullptr); }

// The name is short and fixed in length (".tirvo-pack-" and 12 digits).
void NoteTemporaryFile(const TemporaryFile& temporary) {
  memcpy(g_temporaryName, temporary.name.c_str(), temporary.name.size() + 1);
  g_temporaryFolder = temporary.folder;
  g_temporaryExists = 1;
}

void ForgetTemporaryFile() { g_temporaryExists = 0; }

void RemoveTemporaryFile() {
  if (g_temporaryExists) unlinkat(g_temporaryFolder, g_temporaryName, 0);
}

// Prints how fast `tirvo-pack verify` judges a 256 MiB package against the
// plainest C doing the same work (open, size, one fread into a fresh malloc
// block, FNV-1a over the payload), measured side by side in one run:
//   verify_bench TOOL [TOOL...]
// for example build/host/tirvo-pack build/sanitize/tirvo-pack. The package is
// written to TMPDIR (or /tmp) and removed afterwards; it stays in the page cache,
// so both sides read from memory.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package_fixtures.h"

extern char** environ;

namespace {

const uint64_t PAYLOAD_BYTES = 256ull << 20;
const int ROUNDS = 7;
const char NAME[] = "setup.exe";

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

volatile uint32_t g_sink;

// What anyone would write: the whole file into a block, then the hash over the
// payload, which starts after the 26 fixed bytes and the name.
__attribute__((noinline)) bool PlainReadAndHash(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return false;
  fseeko(file, 0, SEEK_END);
  long long size = ftello(file);
  fseeko(file, 0, SEEK_SET);
  unsigned char* bytes = (unsigned char*)malloc(size);
  bool read = bytes != NULL && fread(bytes, 1, size, file) == (size_t)size;
  fclose(file);
  if (read) {
    uint32_t hash = 0x811C9DC5;
    for (long long i = 26 + sizeof NAME - 1; i < size; ++i) hash = (hash ^ bytes[i]) * 0x01000193;
    g_sink = hash;
  }
  free(bytes);
  return read;
}

// Runs `tool verify path` with its output thrown away; true when it exits 0.
bool RunVerify(const char* tool, const char* path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(tool), const_cast<char*>("verify"), const_cast<char*>(path), nullptr};
  pid_t child;
  int spawned = posix_spawn(&child, tool, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WritePackage(const std::string& path) {
  Bytes payload(PAYLOAD_BYTES);
  uint32_t state = 12345;
  for (unsigned char& byte : payload) byte = static_cast<unsigned char>((state = state * 1103515245 + 12345) >> 24);
  payload[0] = 'M';
  payload[1] = 'Z';
  Bytes package = MakePackage(BytesOf(NAME), payload);
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = fwrite(package.data(), 1, package.size(), file) == package.size();
  return fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: verify_bench TOOL [TOOL...]\n");
    return 2;
  }
  const char* folder = getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder ? folder : "/tmp") + "/tirvo-verify-bench.pak";
  if (!WritePackage(path)) {
    fprintf(stderr, "verify_bench: cannot write %s\n", path.c_str());
    return 2;
  }
  int tools = argc - 1;
  double plain = 1e30;
  std::vector<double> verify(tools, 1e30);
  bool failed = false;
  // Interleaved, so that a busy moment of the machine weighs on every side alike.
  for (int round = 0; round < ROUNDS && !failed; ++round) {
    double start = Now();
    failed |= !PlainReadAndHash(path.c_str());
    plain = std::min(plain, Now() - start);
    for (int i = 0; i < tools; ++i) {
      start = Now();
      failed |= !RunVerify(argv[1 + i], path.c_str());
      verify[i] = std::min(verify[i], Now() - start);
    }
  }
  unlink(path.c_str());
  if (failed) {
    fprintf(stderr, "verify_bench: a run failed\n");
    return 1;
  }
  printf("plain C read and hash, 256 MiB package: %.1f ms\n", plain * 1e3);
  for (int i = 0; i < tools; ++i) {
    printf("%s verify: %.1f ms; ratio plain/verify %.3f (target >= 0.90)\n", argv[1 + i], verify[i] * 1e3,
           plain / verify[i]);
  }
  return 0;
}

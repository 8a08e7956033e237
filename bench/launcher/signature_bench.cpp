// What a signature costs the 256 MiB job under Wine, measured side by side in one
// run, alternating:
//   - the unsigned launcher, against an earlier build of it (--baseline): the check
//     it skips must cost nothing;
//   - the signed launcher with the same installer signed with its certificate;
//   - a bare WinVerifyTrust of that signed installer, in this process, for what the
//     verification itself takes of the difference.
//
//   signature_bench --launcher=EXE --installer=EXE --work=DIR --signed=DIR
//                   [--baseline=EXE] [--runs=N]
// DIR holds make_signature_bench_files.py's files.
#include <windows.h>
#include <softpub.h>
#include <wintrust.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "installer_control.h"
#include "launcher_driver.h"
#include "package_fixtures.h"

namespace {

// Goes into each package in place of the file's name on disk, so the signed and unsigned packages
// differ in their payload alone.
const char INSTALLER_NAME[] = "Installer Tirvo.exe";

// An even count averages the middle two: {10, 20, 30, 40} gives 25. The empty case must leave
// first, because middle - 1 would wrap around at size 0.
double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// With no successful run both figures print as -1.0, beside a count of 0.
void PrintRow(const char* what, const std::vector<double>& values) {
  double best = values.empty() ? -1 : *std::min_element(values.begin(), values.end());
  printf("  %-50s median %8.1f ms   best %8.1f ms   (%zu runs)\n", what, Median(values), best, values.size());
}

// Takes the size by seeking to the end, then reads it in one go. A file that cannot be opened or
// is read short gives empty bytes, which WritePackage takes as failure.
Bytes ReadAll(const std::wstring& path) {
  Bytes bytes;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return bytes;
  fseek(file, 0, SEEK_END);
  bytes.resize(ftell(file));
  fseek(file, 0, SEEK_SET);
  if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
  fclose(file);
  return bytes;
}

bool WritePackage(const std::wstring& installer, const std::wstring& package) {
  Bytes payload = ReadAll(installer);
  if (payload.empty()) return false;
  Bytes bytes = MakePackage(BytesOf(INSTALLER_NAME), payload);
  FILE* file = _wfopen(package.c_str(), L"wb");
  if (!file) return false;
  bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that the file is closed even after a failed write. Its result counts
  // too: buffered bytes may reach the disk only then.
  return fclose(file) == 0 && written;
}

// Launcher start to installer start, by the installer's record; -1 when it did not
// start (a box, a hang).
double RunOnce(const std::wstring& launcher) {
  std::wstring record = launcher + L".record.txt";
  // The record of the previous run must go first; otherwise a launcher that never started its
  // installer would be timed by the old one.
  DeleteFileW(record.c_str());
  ClearStagingFolders();
  RunOptions options;
  options.launcher = launcher;
  options.environment = {{E2E_RECORD, record}};
  options.timeoutMs = 60000;
  RunResult result = RunLauncher(options);
  // A run that hit the timeout or showed a box gives no time, even if the installer left a record.
  if (!result.ended || !result.boxes.empty()) return -1;
  std::map<std::string, std::wstring> fields = ReadRecord(record);
  if (fields.empty()) return -1;
  // The two moments come from different processes, so they must be on one system-wide clock. An
  // installer starting at 1850 ms after a launcher started at 1200 gives 650.
  return CountToMs(_wtoi64(fields["startCount"].c_str())) - result.startMs;
}

// Times the WinVerifyTrust call alone, with the structures filled beforehand. Any result but 0
// means the file did not verify and gives -1, so the caller can leave it out.
double VerifyOnce(const std::wstring& file) {
  WINTRUST_FILE_INFO fileInfo = {};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = file.c_str();
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  // Revocation checks are off and URL retrieval is confined to the local cache, so network delays
  // stay out of the time.
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  double start = NowMs();
  // INVALID_HANDLE_VALUE as the window tells WinVerifyTrust that no user is there to ask, in line
  // with WTD_UI_NONE. dwStateAction stays 0, so no state is kept that a second call would have to
  // close.
  LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  double elapsed = NowMs() - start;
  return result == 0 ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring signedFolder, baseline;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--signed=", 9) == 0) signedFolder = WindowsPath(argv[i] + 9);
    if (strncmp(argv[i], "--baseline=", 11) == 0) baseline = WindowsPath(argv[i] + 11);
    if (strncmp(argv[i], "--runs=", 7) == 0) runs = atoi(argv[i] + 7);
  }
  // Comes before the table of kinds, which copies g_paths.launcher. atoi gives 0 for text that is
  // no number, so a malformed --runs ends here as well.
  if (!ParseDriverArguments(argc, argv) || signedFolder.empty() || runs < 1) {
    fprintf(stderr, "usage: %s --launcher=EXE --installer=EXE --work=DIR --signed=DIR [--baseline=EXE] [--runs=N]\n",
            argv[0]);
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  struct Kind {
    const char* label;
    std::wstring source;     // the launcher to copy
    const wchar_t* installer;
    std::wstring launcher;   // its copy, beside its package
    std::vector<double> times;
  };
  // The order matters to the report: index 0 is the unsigned launcher, 1 the signed one, and 2,
  // only with --baseline, the earlier build. A new kind belongs after these.
  std::vector<Kind> kinds = {
      {"unsigned launcher, unsigned installer", g_paths.launcher, L"installer-256.exe", L"", {}},
      {"signed launcher, installer signed alike", signedFolder + L"\\launcher-signed.exe",
       L"installer-256-signed.exe", L"", {}},
  };
  if (!baseline.empty()) kinds.push_back({"baseline launcher, unsigned installer", baseline, L"installer-256.exe", L"", {}});
  for (size_t k = 0; k < kinds.size(); ++k) {
    std::wstring folder = MakeScenarioFolder(L"signature-bench-" + std::to_wstring(k), false);
    kinds[k].launcher = folder + L"\\TirvoSetup.exe";
    // FALSE lets the copy replace one left from before. The package is written only once the
    // launcher is in place, and either failure ends the bench before anything is timed.
    if (!CopyFileW(kinds[k].source.c_str(), kinds[k].launcher.c_str(), FALSE) ||
        !WritePackage(signedFolder + L"\\" + kinds[k].installer, folder + L"\\Tirvo.pak")) {
      fprintf(stderr, "cannot set up %s\n", kinds[k].label);
      return 1;
    }
  }

  std::wstring signedInstaller = signedFolder + L"\\installer-256-signed.exe";
  // Kept apart from the later verifications, because loading the libraries would inflate their
  // median.
  double firstVerify = VerifyOnce(signedInstaller);
  std::vector<double> verify;
  for (int i = 0; i < runs; ++i) {
    for (size_t turn = 0; turn < kinds.size(); ++turn) {
      Sleep(1000);  // the disk writes back the previous run's output first
      // The starting kind moves on by one each round, so that none always runs first: with three
      // kinds round 0 goes 0, 1, 2 and round 1 goes 1, 2, 0.
      Kind& kind = kinds[(i + turn) % kinds.size()];
      double ms = RunOnce(kind.launcher);
      if (ms >= 0) kind.times.push_back(ms);
    }
    // Once a round, between the launcher runs, so that both series meet the same changes in the
    // machine's load.
    double ms = VerifyOnce(signedInstaller);
    if (ms >= 0) verify.push_back(ms);
  }

  printf("Start to installer start, 256 MiB package (Wine's SHA-256 is several times slower than Windows's)\n");
  for (const Kind& kind : kinds) PrintRow(kind.label, kind.times);
  PrintRow("bare WinVerifyTrust of the signed installer", verify);
  printf("  first WinVerifyTrust of this process (libraries loading): %.1f ms\n", firstVerify);
  // Medians of 900 and 600 ms would print a ratio of 1.500 and a difference of 300.0, the latter
  // to be held against the bare verification above.
  printf("  signed over unsigned: ratio of medians %.3f, difference %.1f ms\n",
         Median(kinds[1].times) / Median(kinds[0].times), Median(kinds[1].times) - Median(kinds[0].times));
  if (kinds.size() > 2) {
    printf("  unsigned over baseline: ratio of medians %.3f (target at most 1.02)\n",
           Median(kinds[0].times) / Median(kinds[2].times));
  }
  // Rebuilds the names given to MakeScenarioFolder from the same index, so the two must change
  // together.
  for (int k = 0; k < int(kinds.size()); ++k) RemoveTree(g_paths.work + L"\\signature-bench-" + std::to_wstring(k));
  ClearStagingFolders();
  return 0;
}

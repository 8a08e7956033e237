#pragma once
#include <windows.h>

#include "install/trust_rule.h"
#include "package/path_buffer.h"

// What a run needs to know of the launcher's own signature.
struct LauncherTrust {
  bool required;            // the launcher is signed: the installer must be signed alike
  SignatureCheck launcher;  // its own verification, when required
};

// Decides whether this run checks the installer's signature, and for a signed
// launcher verifies its own. True: trust is filled and the run goes on. False: the
// launcher's own signature did not verify, and TXT_NOT_TRUSTED has been reported with
// the code. Nothing is loaded or read for an unsigned launcher.
bool CheckLauncherTrust(LauncherTrust& trust);

// Opens the staged file for reading and shares it for reading alone: until held is
// closed nobody can write, replace or delete it, and the shell can still start it.
// False when it cannot be opened; the Windows error is then GetLastError().
bool HoldStagedFile(const PathBuffer& file, HANDLE& held);

// For a signed launcher: holds the staged file (HoldStagedFile) and verifies it
// through that handle against the launcher's signature. True: the installer may
// run; held is the open file, or null for an unsigned launcher, to be closed once the
// installer's process exists, so that the bytes verified are the bytes that run.
// False: the file and its folder have been removed as after a launch (CleanUpStaging)
// and TXT_NOT_TRUSTED reported; held is null.
bool HoldTrustedInstaller(const LauncherTrust& trust, const PathBuffer& file, const PathBuffer& folder,
                          HANDLE& held);

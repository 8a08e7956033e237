#pragma once
#include <windows.h>

#include "install/staging.h"
#include "signature/trust_rule.h"
#include "package/path_buffer.h"

// What a run needs to know of the launcher's own signature.
struct LauncherTrust {
  bool required;            // the launcher is signed: the installer must be signed alike
  SignatureCheck launcher;  // its own verification, when required
};

// Decides whether this run checks the installer's signature, and for a signed
// launcher judges its own file, held since start-up (HoldLauncherFile): it must be
// the image that runs (HeldImageCode), and its signature must pass as an
// installer's does (CheckSignatureAlone), read through the hold. True: trust is
// filled and the run goes on. False: TXT_NOT_TRUSTED has been reported with the
// code (the error of a file that could not be held, as an HRESULT). Nothing is
// loaded or read for an unsigned launcher.
bool CheckLauncherTrust(LauncherTrust& trust);

// For a signed launcher: verifies the staged file, through the handle that holds it
// until the installer's process exists (StageInstaller), against the launcher's
// signature, so that the bytes verified are the bytes that run. True: the installer
// may run (always, for an unsigned launcher). False: the file and its folder have
// been removed as after a launch (CleanUpStaging) and TXT_NOT_TRUSTED reported.
bool VerifyStagedInstaller(const LauncherTrust& trust, StagedInstaller& staged);

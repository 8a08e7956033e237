#pragma once
#include <windows.h>

#include "signature/trust_rule.h"

// True when the launcher's own image carries an Authenticode signature (its security
// directory is not empty). Read from the image's headers in memory: no file is
// opened and no library loaded, so an unsigned launcher pays nothing.
bool LauncherIsSigned();

// Verifies the Authenticode signature of the file at path with WinVerifyTrust
// (generic verify v2, no UI, no revocation check, nothing fetched from the network),
// reading it through file when file is not null, and takes the SHA-256 of the
// signer's certificate when the signature is intact. wintrust and crypt32 are loaded
// from System32 on the first call, never before; when they cannot be had,
// check.result is the loader's error as an HRESULT. Worker thread.
void CheckSignature(const wchar_t* path, HANDLE file, SignatureCheck& check);

// CheckSignature for a file held open (file not null), after the rule that its
// certificate table is its signature and nothing more (CheckCertificateTable), read
// through a read-only mapping of file: bytes beside the signature, which
// WinVerifyTrust lets pass, give TRUST_E_NOSIGNATURE without asking it, as does a
// file that is not signed at all. A mapping that cannot be made gives its error as
// an HRESULT. Worker thread.
void CheckSignatureAlone(const wchar_t* path, HANDLE file, SignatureCheck& check);

#pragma once
#include <stdint.h>

const int SIGNER_HASH_BYTES = 32;

// What WinVerifyTrust said of one file, and who signed it.
struct SignatureCheck {
  uint32_t result;    // WinVerifyTrust's result (0: verified), or the error that kept it
                      // from an answer, as an HRESULT
  bool hasSigner;     // signerHash holds the SHA-256 of the signer's certificate, DER
  uint8_t signerHash[SIGNER_HASH_BYTES];
};

// True when result says that the file's digest and its signature are intact:
// success, or a complaint about the certificate chain alone (expired, untrusted or
// test root, no chain), which WinVerifyTrust makes only once both have passed. A
// release thus keeps working after its certificate expires. Revocation and every
// other failure are false.
bool SignatureIntact(uint32_t result);

// Whether a signed launcher may run the installer: 0 when both signatures are
// intact and made with the same certificate. Otherwise the code the refusal shows:
// the launcher's own failure first, then the installer's (TRUST_E_NOSIGNATURE when
// it is not signed), and TRUST_E_SUBJECT_NOT_TRUSTED for another signer, or one
// that could not be told.
uint32_t InstallerTrustCode(const SignatureCheck& launcher, const SignatureCheck& installer);

#include "signature/trust_rule.h"

#include <string.h>

namespace {

// The SDK's values (winerror.h), which the host tree does not have.
const uint32_t TRUST_SUBJECT_NOT_TRUSTED = 0x800B0004;  // TRUST_E_SUBJECT_NOT_TRUSTED
// Reported only after the digest and the signature have passed.
const uint32_t CHAIN_ONLY_RESULTS[] = {
    0x800B0101,  // CERT_E_EXPIRED
    0x800B0109,  // CERT_E_UNTRUSTEDROOT
    0x800B010A,  // CERT_E_CHAINING
    0x800B010D,  // CERT_E_UNTRUSTEDTESTROOT
};

}  // namespace

bool SignatureIntact(uint32_t result) {
  if (result == 0) return true;
  for (uint32_t chainOnly : CHAIN_ONLY_RESULTS) {
    if (result == chainOnly) return true;
  }
  return false;
}

uint32_t InstallerTrustCode(const SignatureCheck& launcher, const SignatureCheck& installer) {
  if (!SignatureIntact(launcher.result)) return launcher.result;
  if (!SignatureIntact(installer.result)) return installer.result;
  if (!launcher.hasSigner || !installer.hasSigner ||
      memcmp(launcher.signerHash, installer.signerHash, SIGNER_HASH_BYTES) != 0) {
    return TRUST_SUBJECT_NOT_TRUSTED;
  }
  return 0;
}

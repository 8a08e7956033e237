#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include "signature/trust_rule.h"

namespace {

// Windows answers every one of these in the field; Wine, which checks neither the
// validity period nor the root, only the first, the second and the digest failure.
TEST(TrustRule, ResultsThatSpeakOfTheChainAloneCountAsIntact) {
  struct Case {
    uint32_t result;
    bool intact;
  };
  const Case cases[] = {
      {0, true},
      {0x800B0101, true},   // CERT_E_EXPIRED: every untimestamped signature, some day
      {0x800B0109, true},   // CERT_E_UNTRUSTEDROOT
      {0x800B010A, true},   // CERT_E_CHAINING
      {0x800B010D, true},   // CERT_E_UNTRUSTEDTESTROOT
      {0x800B010C, false},  // CERT_E_REVOKED
      {0x800B0100, false},  // TRUST_E_NOSIGNATURE
      {0x80096010, false},  // TRUST_E_BAD_DIGEST: changed after signing
      {0x80096004, false},  // TRUST_E_CERT_SIGNATURE
      {0x800B0004, false},  // TRUST_E_SUBJECT_NOT_TRUSTED
      {0x800B0003, false},  // TRUST_E_SUBJECT_FORM_UNKNOWN
      {0x800B0111, false},  // TRUST_E_EXPLICIT_DISTRUST
      {0x80092026, false},  // CRYPT_E_SECURITY_SETTINGS
      {0x800B0102, false},  // CERT_E_VALIDITYPERIODNESTING: a neighbour of the chain codes
      {0x800B010B, false},  // CERT_E_REVOCATION_FAILURE
      {0x8007007E, false},  // the library could not be loaded
      {1, false},
      {0xFFFFFFFF, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SignatureIntact(c.result), c.intact) << std::hex << c.result;
}

SignatureCheck Check(uint32_t result, int signer) {
  SignatureCheck check = {result, signer != 0, {}};
  memset(check.signerHash, signer, SIGNER_HASH_BYTES);
  return check;
}

SignatureCheck WithLastByteChanged(SignatureCheck check) {
  check.signerHash[SIGNER_HASH_BYTES - 1] ^= 1;
  return check;
}

TEST(TrustRule, InstallerRunsOnlyWithTheLaunchersCertificate) {
  struct Case {
    const char* name;
    SignatureCheck launcher;
    SignatureCheck installer;
    uint32_t code;
  };
  const Case cases[] = {
      {"same signer", Check(0, 'A'), Check(0, 'A'), 0},
      {"same signer, both expired", Check(0x800B0101, 'A'), Check(0x800B0101, 'A'), 0},
      {"same signer, untrusted root", Check(0, 'A'), Check(0x800B0109, 'A'), 0},
      {"not signed", Check(0, 'A'), Check(0x800B0100, 0), 0x800B0100},
      {"another signer", Check(0, 'A'), Check(0, 'B'), 0x800B0004},
      {"another signer, expired", Check(0, 'A'), Check(0x800B0101, 'B'), 0x800B0004},
      {"another signer, hashes apart in the last byte", Check(0, 'A'), WithLastByteChanged(Check(0, 'A')),
       0x800B0004},
      {"changed after signing", Check(0, 'A'), Check(0x80096010, 0), 0x80096010},
      {"revoked", Check(0, 'A'), Check(0x800B010C, 'A'), 0x800B010C},
      {"signer not told", Check(0, 'A'), Check(0, 0), 0x800B0004},
      {"launcher's signer not told", Check(0, 0), Check(0, 'A'), 0x800B0004},
      {"launcher changed", Check(0x80096010, 0), Check(0, 'A'), 0x80096010},
      {"launcher changed, installer not signed", Check(0x80096010, 0), Check(0x800B0100, 0), 0x80096010},
      {"libraries missing", Check(0x8007007E, 0), Check(0x8007007E, 0), 0x8007007E},
  };
  for (const Case& c : cases) EXPECT_EQ(InstallerTrustCode(c.launcher, c.installer), c.code) << c.name;
}

}  // namespace

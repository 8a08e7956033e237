// The verifier as a signed launcher runs it, on a launcher signed with a throwaway
// certificate by the end-to-end tests' fixtures. Wine's WinVerifyTrust does not
// compare a signature's messageDigest attribute with the content it signs, so what
// passes here may still be a forgery Windows refuses (the Linux tool's row shows one).
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "signature/code_signature.h"

namespace {

std::wstring SignedFile() {
  wchar_t path[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"TIRVO_SIGNED_FILE", path, MAX_PATH);
  return path;
}

// WinVerifyTrust keeps the file open in its state until that state is closed: a
// verifier that never closes it leaves every file it checked locked for as long as
// the process lives.
TEST(CodeSignature, RepeatedChecksLeaveTheFileFree) {
  std::wstring file = SignedFile();
  ASSERT_FALSE(file.empty()) << "TIRVO_SIGNED_FILE is not set";
  SignatureCheck first = {};
  for (int i = 0; i < 20; ++i) {
    SignatureCheck check = {};
    // Half by path alone; half through a handle, as the launcher checks its own
    // held file and the held installer.
    HANDLE held = nullptr;
    if (i % 2 == 1) {
      held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE) << "check " << i << ": error " << GetLastError();
    }
    CheckSignature(file.c_str(), held, check);
    if (held) CloseHandle(held);
    ASSERT_EQ(check.result, 0u) << "check " << i;
    ASSERT_TRUE(check.hasSigner) << "check " << i;
    if (i == 0) first = check;
    EXPECT_EQ(memcmp(check.signerHash, first.signerHash, SIGNER_HASH_BYTES), 0) << "check " << i;
  }
  HANDLE alone = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(alone, INVALID_HANDLE_VALUE) << "still open elsewhere: error " << GetLastError();
  if (alone != INVALID_HANDLE_VALUE) CloseHandle(alone);
}

}  // namespace

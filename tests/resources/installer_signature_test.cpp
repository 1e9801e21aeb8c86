// The installer as the build signs it, checked by the Windows back end of the signature check
// (WinVerifyTrust, then the pin of the signer) with the build's test signer pinned: it passes as
// signed, and fails with one byte of its code changed after signing. Windows only.
#include <gtest/gtest.h>

#include "platform/code_signature.h"
#include "test_support.h"

namespace {

platform::SignatureVerdict verifyPinned(const std::string& file)
{
    platform::SignaturePolicy policy;
    policy.acceptedSigners.push_back(QUENVIK_INSTALLER_SIGNER);
    return platform::verifyCodeSignature(test_support::u16(file), policy);
}

TEST(SignedInstaller, PassesTheCheckWithItsSignerPinned)
{
    const platform::SignatureVerdict verdict = verifyPinned(QUENVIK_SIGNED_INSTALLER);
    EXPECT_TRUE(verdict.trusted) << verdict.reason;
}

TEST(SignedInstaller, FailsTheCheckWithAByteChangedAfterSigning)
{
    std::string image = test_support::readFileBytes(QUENVIK_SIGNED_INSTALLER);
    ASSERT_GT(image.size(), 4100u);
    image[4100] = static_cast<char>(image[4100] ^ 0x01);  // in the code section, well inside the image
    test_support::TempFolder folder;
    test_support::writeFileBytes(folder.file("tampered.exe"), image);

    EXPECT_FALSE(verifyPinned(folder.file("tampered.exe")).trusted);
}

}  // namespace

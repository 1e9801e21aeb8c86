// The signature check before the client is started, on files signed by osslsigncode with test
// certificates, on signed files crafted to slip past it (tests/fixtures/craft_signed_files.py),
// and on files signed through chains of their own (tests/fixtures/make_signed_files.sh): only an
// intact signature by an accepted signer, through a chain that Windows takes for code signing,
// passes. The chains that Windows refuses but Wine trusts are checked on the POSIX back end alone
// (tests/platform/posix/code_signature_chain_test.cpp).
#include <gtest/gtest.h>

#include "platform/code_signature.h"
#include "test_support.h"

namespace {

using test_support::readFileBytes;
using test_support::signingFixture;
using test_support::u16;

platform::SignaturePolicy testPolicy(bool pinned)
{
    platform::SignaturePolicy policy;
    policy.trustAnchorsFile = signingFixture("trusted-roots.pem");
    if (pinned) policy.acceptedSigners.push_back(test_support::testSignerFingerprint());
    return policy;
}

// The Win32 back end is the one built where Windows programs run.
constexpr bool kWindowsBackEnd = QUENVIK_SYSTEM_RUNS_WINDOWS_PROGRAMS;

// TrustedByWindowsOnly: where the back ends differ on purpose; code_signature.h says why.
enum class Verdict { Trusted, Refused, TrustedByWindowsOnly };

TEST(CodeSignature, OnlyAnIntactSignatureOfAnAcceptedSignerPasses)
{
    struct Case {
        const char* file;
        bool pinned;
        Verdict verdict;
        const char* what;
    };
    const Case cases[] = {
        {"signed.exe", true, Verdict::Trusted, "signed by the accepted signer"},
        {"signed.exe", false, Verdict::Trusted, "nothing pinned: any trusted signer"},
        {"unsigned.exe", false, Verdict::Refused, "no signature"},
        {"tampered.exe", true, Verdict::Refused, "a byte of code changed after signing"},
        {"foreign.exe", true, Verdict::Refused, "signed by a certificate outside the pin"},
        {"not-pe.exe", false, Verdict::Refused, "not a program"},
        {"missing.exe", false, Verdict::Refused, "no such file"},
        {"moved-table.exe", true, Verdict::Refused, "the certificate table moved into the code, padded with code"},
        {"data-after-table.exe", true, Verdict::Refused, "bytes after the certificate table"},
        {"table-padding.exe", true, Verdict::TrustedByWindowsOnly, "bytes after the signature in the certificate table"},
        {"second-signature.exe", true, Verdict::TrustedByWindowsOnly, "a foreign signature after the accepted one"},
        {"good-signature-second.exe", true, Verdict::Refused, "the accepted signature after a foreign one"},
        {"empty-digest.exe", true, Verdict::Refused, "an empty SHA-256 image digest, signed by the accepted signer"},
        {"md4-empty-digest.exe", true, Verdict::Refused, "an empty MD4 image digest, signed by the accepted signer"},
        {"sha1.exe", true, Verdict::TrustedByWindowsOnly, "a SHA-1 image digest"},
        {"sha512.exe", true, Verdict::Trusted, "a SHA-512 image digest"},
        {"nested.exe", true, Verdict::Trusted, "a foreign signature nested in the accepted one"},
        {"nested-in-foreign.exe", true, Verdict::Refused, "the accepted signature nested in a foreign one"},
        {"section-gap.exe", true, Verdict::Trusted, "bytes between sections, signed"},
        {"section-gap-changed.exe", true, Verdict::Refused, "a byte between sections changed after signing"},
        // Chains, by their signers' own certificates, which the pin would refuse.
        {"no-key-usage.exe", false, Verdict::Trusted, "a signer without key usage"},
        {"no-extended-key-usage.exe", false, Verdict::TrustedByWindowsOnly, "a signer without extended key usage"},
        {"code-signing-intermediate.exe", false, Verdict::Trusted, "an intermediate for server authentication and code signing"},
        {"any-usage-intermediate.exe", false, Verdict::Trusted, "an intermediate for any extended key usage"},
        {"unrestricted-intermediate.exe", false, Verdict::Trusted, "an intermediate without extended key usage"},
        {"no-basic-constraints-intermediate.exe", false, Verdict::TrustedByWindowsOnly,
         "an intermediate with neither basic constraints nor key usage"},
    };
    for (const Case& c : cases) {
        const bool trusted = c.verdict == Verdict::Trusted || (c.verdict == Verdict::TrustedByWindowsOnly && kWindowsBackEnd);
        const platform::SignatureVerdict verdict =
            platform::verifyCodeSignature(u16(signingFixture(c.file)), testPolicy(c.pinned));
        EXPECT_EQ(verdict.trusted, trusted) << c.what << ": " << verdict.reason;
        EXPECT_EQ(verdict.reason.empty(), trusted) << c.what;
    }
}

TEST(CodeSignature, DamagedSignaturesAndImagesAreRefusedWithoutHarm)
{
    const std::string signedImage = readFileBytes(signingFixture("signed.exe"));
    const std::string unsignedImage = readFileBytes(signingFixture("unsigned.exe"));
    const std::size_t signatureStart = unsignedImage.size();  // the certificate table follows the image
    ASSERT_GT(signedImage.size(), signatureStart);
    std::vector<std::pair<std::string, std::string>> damaged;
    for (std::size_t length : {std::size_t{0x3C}, std::size_t{0x100}, signatureStart, signatureStart + 8,
                               signatureStart + 100, signedImage.size() - 1}) {
        damaged.emplace_back("cut at " + std::to_string(length), signedImage.substr(0, length));
    }
    for (std::size_t step = 1; step < 12; ++step) {
        const std::size_t at = signatureStart + (signedImage.size() - signatureStart) * step / 12;
        std::string flipped = signedImage;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
        damaged.emplace_back("signature byte " + std::to_string(at) + " changed", flipped);
    }
    test_support::TempFolder folder;
    for (const auto& [what, image] : damaged) {
        test_support::writeFileBytes(folder.file("damaged.exe"), image);
        EXPECT_FALSE(platform::verifyCodeSignature(u16(folder.file("damaged.exe")), testPolicy(true)).trusted) << what;
    }
}

}  // namespace

// The signature check before the client is started, on files signed by osslsigncode with test
// certificates: only an intact signature by an accepted signer passes.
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
    policy.trustAnchorsFile = signingFixture("both-roots.pem");
    if (pinned) policy.acceptedSigners.push_back(test_support::testSignerFingerprint());
    return policy;
}

TEST(CodeSignature, OnlyAnIntactSignatureOfAnAcceptedSignerPasses)
{
    struct Case {
        const char* file;
        bool pinned;
        bool trusted;
        const char* what;
    };
    const Case cases[] = {
        {"signed.exe", true, true, "signed by the accepted signer"},
        {"signed.exe", false, true, "nothing pinned: any trusted signer"},
        {"unsigned.exe", false, false, "no signature"},
        {"tampered.exe", true, false, "a byte of code changed after signing"},
        {"foreign.exe", true, false, "signed by a certificate outside the pin"},
        {"not-pe.exe", false, false, "not a program"},
        {"missing.exe", false, false, "no such file"},
    };
    for (const Case& c : cases) {
        const platform::SignatureVerdict verdict =
            platform::verifyCodeSignature(u16(signingFixture(c.file)), testPolicy(c.pinned));
        EXPECT_EQ(verdict.trusted, c.trusted) << c.what << ": " << verdict.reason;
        EXPECT_EQ(verdict.reason.empty(), c.trusted) << c.what;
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

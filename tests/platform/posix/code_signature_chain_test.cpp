// The POSIX stand-in checks the signer's chain itself: a signature whose root is not among the
// anchors fails, whatever the pin says, and so does one through a chain that Windows' chain engine
// refuses for code signing. Wine's WinVerifyTrust trusts all of these: its Authenticode policy
// refuses no chain for what its chain engine finds (an untrusted root, a path too long), nor for
// the usages that Windows checks; so they are checked here, on the POSIX back end alone.
#include <gtest/gtest.h>

#include "platform/code_signature.h"
#include "test_support.h"

namespace {

using test_support::signingFixture;
using test_support::u16;

TEST(CodeSignatureChain, ASignerWhoseRootIsNotTrustedFails)
{
    struct Case {
        const char* file;
        std::string anchors;
        const char* what;
    };
    const Case cases[] = {
        {"foreign.exe", signingFixture("root.pem"), "another root than the trusted one"},
        {"signed.exe", signingFixture("other-root.pem"), "the signer's own root not trusted"},
        {"signed.exe", "", "the system's store, which lacks the test root"},
    };
    for (const Case& c : cases) {
        const platform::SignatureVerdict verdict =
            platform::verifyCodeSignature(u16(signingFixture(c.file)), {{}, c.anchors});
        EXPECT_FALSE(verdict.trusted) << c.what;
        EXPECT_EQ(verdict.reason.rfind("untrusted chain", 0), 0u) << c.what << ": " << verdict.reason;
    }
}

TEST(CodeSignatureChain, AChainThatWindowsRefusesForCodeSigningFails)
{
    struct Case {
        const char* file;
        const char* reason;
        const char* what;
    };
    const Case cases[] = {
        {"no-digital-signature.exe", "the signer's key usage does not allow digital signatures",
         "a signer whose key usage lacks digital signatures"},
        {"server-auth-intermediate.exe", "an issuer of the signer is not for code signing",
         "an intermediate for server authentication alone"},
        {"server-auth-root.exe", "an issuer of the signer is not for code signing", "a root for server authentication alone"},
        {"issuer-not-ca.exe", "untrusted chain: invalid CA certificate", "an intermediate that is no CA"},
        {"no-cert-sign-intermediate.exe", "untrusted chain: invalid CA certificate",
         "an intermediate whose key usage lacks certificate signing"},
        {"path-too-long.exe", "untrusted chain: path length constraint exceeded",
         "an intermediate below one whose path length is 0"},
        {"explicit-policy.exe", "untrusted chain: no explicit policy",
         "a signer without the certificate policy that its issuer requires"},
        {"expired.exe", "untrusted chain: certificate has expired", "a signer expired, without a time stamp"},
        {"unknown-critical-extension.exe", "untrusted chain: unhandled critical extension",
         "a signer with an unknown critical extension"},
    };
    for (const Case& c : cases) {
        const platform::SignatureVerdict verdict =
            platform::verifyCodeSignature(u16(signingFixture(c.file)), {{}, signingFixture("trusted-roots.pem")});
        EXPECT_FALSE(verdict.trusted) << c.what;
        EXPECT_EQ(verdict.reason, c.reason) << c.what;
    }
}

}  // namespace

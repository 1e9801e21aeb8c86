// The POSIX stand-in checks the signer's chain itself: a signature whose root is not among the
// anchors fails, whatever the pin says.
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

}  // namespace

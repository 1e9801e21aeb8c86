// Command-line signature check: whether a Windows program's Authenticode signature passes the
// check the installer makes before it starts the client, here the POSIX back end's on OpenSSL. For
// checking a signed installer on Linux. Exit codes: 0 trusted, 1 not trusted (the reason is
// printed), 64 wrong usage.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/code_signature.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

constexpr int kExitNotTrusted = 1;
constexpr int kExitUsage = 64;

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::u16string> arguments = platform::commandLineArguments(argc, argv);
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: check_signature PROGRAM TRUSTED_ROOTS_PEM [SIGNER_SHA256...]\n(an empty TRUSTED_ROOTS_PEM: the system's trust store)\n");
        return kExitUsage;
    }
    platform::SignaturePolicy policy;
    policy.trustAnchorsFile = platform::encodeUtf8(arguments[2]);
    for (std::size_t i = 3; i < arguments.size(); ++i) policy.acceptedSigners.push_back(platform::encodeUtf8(arguments[i]));

    const platform::SignatureVerdict verdict = platform::verifyCodeSignature(arguments[1], policy);
    if (!verdict.trusted) {
        std::printf("not trusted: %s\n", verdict.reason.c_str());
        return kExitNotTrusted;
    }
    std::printf("trusted\n");
    return 0;
}

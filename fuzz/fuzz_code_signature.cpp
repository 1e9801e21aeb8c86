// Fuzz target of the POSIX back end's Authenticode check (platform/posix/code_signature.cpp):
// the PE layout, the image digest and the PKCS#7 signature of a downloaded program. The input is
// the program's image. The test root that signed the seeds is trusted when
// QUENVIK_FUZZ_TRUST_ANCHORS names its PEM file, so that inputs get as far as the chain.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/posix/authenticode.h"

namespace {

platform::SignaturePolicy fuzzPolicy()
{
    platform::SignaturePolicy policy;
    if (const char* anchors = std::getenv("QUENVIK_FUZZ_TRUST_ANCHORS")) policy.trustAnchorsFile = anchors;
    return policy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const platform::SignaturePolicy policy = fuzzPolicy();
    const platform::SignatureVerdict verdict =
        platform::verifyImageSignature(std::string(reinterpret_cast<const char*>(data), size), policy);
    if (verdict.trusted != verdict.reason.empty()) fuzz::fail("a verdict's reason disagrees with it: " + verdict.reason);
    return 0;
}

// The POSIX back end's Authenticode check of an image already in memory: what
// verifyCodeSignature does once it has read the file. Internal to the back end; declared apart
// for its fuzz target (fuzz/fuzz_code_signature.cpp).
#pragma once

#include <string>

#include "platform/code_signature.h"

namespace platform {

SignatureVerdict verifyImageSignature(const std::string& image, const SignaturePolicy& policy);

}  // namespace platform

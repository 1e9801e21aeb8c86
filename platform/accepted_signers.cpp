// The pin of the signature check (see accepted_signers.h).
#include "platform/accepted_signers.h"

#include <algorithm>
#include <cctype>

namespace platform {

std::string toHex(const unsigned char* bytes, std::size_t length)
{
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t k = 0; k < length; ++k) {
        hex += kHex[bytes[k] >> 4];
        hex += kHex[bytes[k] & 0xF];
    }
    return hex;
}

bool isAcceptedSigner(const std::string& fingerprint, const std::vector<std::string>& accepted)
{
    if (accepted.empty()) return true;
    return !fingerprint.empty() && std::any_of(accepted.begin(), accepted.end(), [&](std::string candidate) {
        std::transform(candidate.begin(), candidate.end(), candidate.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return candidate == fingerprint;
    });
}

}  // namespace platform

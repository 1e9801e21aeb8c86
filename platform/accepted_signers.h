// The pin of the signature check, shared by both back ends: whether a signer's certificate is one
// of the accepted ones. Internal to platform/.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Lower-case hex of bytes.
std::string toHex(const unsigned char* bytes, std::size_t length);

// Whether fingerprint (lower-case hex, empty when unknown) is among accepted (either case); an
// empty list accepts every signer.
bool isAcceptedSigner(const std::string& fingerprint, const std::vector<std::string>& accepted);

}  // namespace platform

// Checking the Authenticode signature of a program before the installer starts it.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SignaturePolicy {
    // SHA-256 fingerprints (hex, either case) of the signing certificates that are accepted;
    // empty: any signer whose chain the system trusts.
    std::vector<std::string> acceptedSigners;
    // POSIX only: a PEM file of trusted roots; empty: the system's trust store. Windows always
    // uses its own store.
    std::string trustAnchorsFile;
};

struct SignatureVerdict {
    bool trusted = false;
    std::string reason;  // why not, for tests and logs of the developers; empty when trusted
};

// Whether file is a PE image whose Authenticode signature is intact and made by a trusted signer
// that the policy accepts.
// Windows: WinVerifyTrust (generic Authenticode action, no user interface), then the signer of
// its provider data against the accepted fingerprints; Wine's WinVerifyTrust does not check the
// root, so there the fingerprints are what refuses a foreign signer.
// POSIX: the same checks with OpenSSL: the image's Authenticode digest equals the one in the
// signature's content, the signature over it verifies, the signer is for code signing and its
// chain reaches a trusted root.
SignatureVerdict verifyCodeSignature(const std::u16string& file, const SignaturePolicy& policy);

}  // namespace platform

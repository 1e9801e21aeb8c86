// Checking the Authenticode signature of a program before the installer starts it.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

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

// Whether the program open as program, read from that handle, is a PE image whose Authenticode
// signature is intact and made by a trusted signer that the policy accepts. path names the same
// file (Windows wants it beside the handle). Opened by openFileForReading, the file cannot be
// changed, replaced or deleted while the handle is held: keep it until the checked program has
// been started, so that what starts is what was checked.
// Windows: WinVerifyTrust on the handle (generic Authenticode action, no user interface), then the
// signer of its provider data against the accepted fingerprints; Wine's WinVerifyTrust does not
// check the root, so there the fingerprints are what refuses a foreign signer.
// POSIX: the same checks with OpenSSL: the image's Authenticode digest equals the one in the
// signature's content, the signature over it verifies, the signer is for code signing and its
// chain reaches a trusted root.
SignatureVerdict verifyCodeSignature(FileHandle program, const std::u16string& path, const SignaturePolicy& policy);

// The same for the file at path, opened for the check and closed after it.
SignatureVerdict verifyCodeSignature(const std::u16string& path, const SignaturePolicy& policy);

}  // namespace platform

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
// signer of its provider data against the accepted fingerprints; Wine's WinVerifyTrust checks
// neither the root nor any other rule of the signer's chain, so there the fingerprints are what
// refuses a foreign signer.
// POSIX: the same checks with OpenSSL: the certificate table ends the file, after the headers and
// every section's data, and holds one signature and its zero padding alone; the image's
// Authenticode digest (the headers without the checksum and the table's entry, the sections' data
// in file order, then the rest up to the table; bytes between sections where they lie, as
// osslsigncode and Wine's WinVerifyTrust hash them), by SHA-256, SHA-384 or SHA-512, equals the
// one in the signature's content; the signature over it verifies; and the signer and its chain up
// to a trusted root keep the rules of Windows' chain engine for code signing: the signer's key
// usage, where it has one, allows digital signatures; no issuer (intermediate or root) limits its
// extended key usage to uses without code signing (one for any usage, or without extended key
// usage, allows it); every issuer is a CA (basic constraints) whose key usage, if any, allows
// signing certificates, within the path lengths; every certificate is valid, keeps the name and
// policy constraints above it, and has no critical extension unknown to OpenSSL.
// Left as it is:
// - revocation is not checked: WTD_REVOKE_NONE on Windows, no revocation lists on POSIX;
// - the POSIX check reads no counter-signature: it checks the chain at the present time, where
//   Windows takes the time that a time stamp vouches for;
// - Windows' settings for weak signatures and keys in the chain (an MD5 signature, a short RSA
//   key) are not followed on POSIX, where OpenSSL takes any certificate signature that it verifies.
// Verdicts that differ (tests/platform/code_signature_test.cpp): POSIX refuses, where Windows (and
// Wine) trust it,
// - a certificate table that goes on after its signature, with bytes or a second signature: what
//   Windows does only when the EnableCertPaddingCheck setting, which Microsoft recommends, is on;
// - an image digest by SHA-1, as any but SHA-2's;
// - a signer whose extended key usage does not name code signing (none, or any usage alone):
//   Windows takes a certificate without extended key usage for every use;
// - an issuer with neither basic constraints nor key usage, which Windows takes for a CA.
SignatureVerdict verifyCodeSignature(FileHandle program, const std::u16string& path, const SignaturePolicy& policy);

// The same for the file at path, opened for the check and closed after it.
SignatureVerdict verifyCodeSignature(const std::u16string& path, const SignaturePolicy& policy);

}  // namespace platform

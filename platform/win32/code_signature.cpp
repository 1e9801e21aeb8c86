// Authenticode checks of the Windows back end (see code_signature.h).
#include "platform/code_signature.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "platform/accepted_signers.h"
#include "platform/win32/native.h"

namespace platform {
namespace {

// SHA-256 of the certificate's encoding, in lower-case hex; empty when it cannot be computed.
std::string sha256Fingerprint(PCCERT_CONTEXT certificate)
{
    BYTE digest[32];
    DWORD length = sizeof digest;
    if (!CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, certificate->pbCertEncoded,
                               certificate->cbCertEncoded, digest, &length)) {
        return {};
    }
    return toHex(digest, length);
}

// The fingerprint of the signer that a successful WinVerifyTrust left in its state data.
std::string signerFingerprint(HANDLE stateData)
{
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(stateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* certificate = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    return certificate && certificate->pCert ? sha256Fingerprint(certificate->pCert) : std::string();
}

}  // namespace

SignatureVerdict verifyCodeSignature(FileHandle program, const std::u16string& path, const SignaturePolicy& policy)
{
    // The check reads the open file, not whatever the path names by then.
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = wide(path);
    fileInfo.hFile = reinterpret_cast<HANDLE>(program);
    WINTRUST_DATA trustData{};
    trustData.cbStruct = sizeof trustData;
    trustData.dwUIChoice = WTD_UI_NONE;
    trustData.fdwRevocationChecks = WTD_REVOKE_NONE;
    trustData.dwUnionChoice = WTD_CHOICE_FILE;
    trustData.pFile = &fileInfo;
    trustData.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const HWND noInterface = static_cast<HWND>(INVALID_HANDLE_VALUE);
    const LONG status = WinVerifyTrust(noInterface, &action, &trustData);

    SignatureVerdict verdict;
    if (status != ERROR_SUCCESS) {
        verdict.reason = "WinVerifyTrust refused the file: " + std::to_string(static_cast<unsigned long>(status));
    } else if (!isAcceptedSigner(signerFingerprint(trustData.hWVTStateData), policy.acceptedSigners)) {
        verdict.reason = "the signer is not one of the accepted certificates";
    } else {
        verdict.trusted = true;
    }
    trustData.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(noInterface, &action, &trustData);
    return verdict;
}

}  // namespace platform

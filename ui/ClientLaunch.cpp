// Starting the installed client after checking its signature (see ClientLaunch.h).
#include "ui/ClientLaunch.h"

#include <algorithm>

#include "client_launch_settings.h"
#include "platform/process.h"

ClientLaunchResult launchInstalledClient(const std::u16string& installFolder, const platform::SignaturePolicy& policy)
{
    const std::u16string client = installFolder + kClientFileName;
    std::u16string workingFolder = installFolder;
    std::replace(workingFolder.begin(), workingFolder.end(), u'/', u'\\');
    if (!platform::verifyCodeSignature(client, policy).trusted) return ClientLaunchResult::SignatureRefused;
    return platform::launchProgram(client, workingFolder) ? ClientLaunchResult::Started : ClientLaunchResult::StartFailed;
}

platform::SignaturePolicy buildSignaturePolicy()
{
    platform::SignaturePolicy policy;
    for (const char* const* signer = build_settings::kAcceptedSigners; *signer != nullptr; ++signer) {
        policy.acceptedSigners.emplace_back(*signer);
    }
    policy.trustAnchorsFile = build_settings::kTrustAnchorsFile;
    return policy;
}

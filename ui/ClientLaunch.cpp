// Starting the installed client after checking its signature (see ClientLaunch.h).
#include "ui/ClientLaunch.h"

#include <algorithm>

#include "client_launch_settings.h"
#include "platform/files.h"
#include "platform/process.h"

ClientLaunchResult launchInstalledClient(const std::u16string& installFolder, const platform::SignaturePolicy& policy)
{
    const std::u16string client = installFolder + kClientFileName;
    std::u16string workingFolder = installFolder;
    std::replace(workingFolder.begin(), workingFolder.end(), u'/', u'\\');
    // Held from the check until the client has started: nobody can change or replace the file
    // in between, so what starts is what was checked.
    const platform::FileHandle checked = platform::openFileForReading(client.c_str());
    if (checked == platform::kNoFile) return ClientLaunchResult::SignatureRefused;
    ClientLaunchResult result = ClientLaunchResult::SignatureRefused;
    if (platform::verifyCodeSignature(checked, client, policy).trusted) {
        result = platform::launchProgram(client, workingFolder) != platform::LaunchRoute::NotStarted
                     ? ClientLaunchResult::Started
                     : ClientLaunchResult::StartFailed;
    }
    platform::closeFile(checked);
    return result;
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

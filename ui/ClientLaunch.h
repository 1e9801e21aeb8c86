// What the open button does once the client is installed: it starts the client only when the
// client's code signature passes the signing policy of this build.
#pragma once

#include <string>

#include "platform/code_signature.h"

// The installed client's file name, appended to the install folder without a separator.
inline constexpr char16_t kClientFileName[] = u"QuenvikClient.exe";

enum class ClientLaunchResult {
    Started,
    SignatureRefused,  // not started: unsigned, changed after signing, or signed by someone else
    StartFailed,       // the signature passed, but the system could not start the client
};

// installFolder is the install path as the window shows it (ending in a separator); the client
// is installFolder + "QuenvikClient.exe" and runs in installFolder with backslashes. The client
// file stays open, shut to writers, from its check until it has started; it is started with the
// logged-on user's ordinary rights where the system allows (platform::launchProgram).
ClientLaunchResult launchInstalledClient(const std::u16string& installFolder, const platform::SignaturePolicy& policy);

// The signing policy of this build: its accepted signers and trust anchors.
platform::SignaturePolicy buildSignaturePolicy();

// The open button's launch: a client whose signature fails is never started; one that passes is
// started in the install folder (where the system can run it: under Windows, not on Linux).
#include <gtest/gtest.h>

#include "test_support.h"
#include "ui/ClientLaunch.h"

namespace {

using test_support::signingFixture;
using test_support::u16;

TEST(ClientLaunch, OnlyAClientWithAnAcceptedSignatureIsStarted)
{
    platform::SignaturePolicy policy;
    policy.trustAnchorsFile = signingFixture("root.pem");
    policy.acceptedSigners.push_back(test_support::testSignerFingerprint());
    struct Case {
        const char* client;
        bool refused;
    };
    for (const Case& c : {Case{"signed.exe", false}, Case{"tampered.exe", true}, Case{"foreign.exe", true},
                          Case{"unsigned.exe", true}}) {
        SCOPED_TRACE(c.client);
        test_support::TempFolder folder;
        test_support::fs::copy_file(signingFixture(c.client), folder.file("QuenvikClient.exe"));
        const ClientLaunchResult result = launchInstalledClient(u16(folder.path().string() + "/"), policy);
        if (c.refused) {
            EXPECT_EQ(result, ClientLaunchResult::SignatureRefused);
            continue;
        }
        ASSERT_NE(result, ClientLaunchResult::SignatureRefused);
        // Windows must start it; Linux starts it only where Wine is registered for Windows programs.
        if (QUENVIK_SYSTEM_RUNS_WINDOWS_PROGRAMS) {
            ASSERT_EQ(result, ClientLaunchResult::Started);
        }
        if (result != ClientLaunchResult::Started) continue;
        // The client (the fixture program) writes launched.txt into its working folder.
        EXPECT_TRUE(test_support::waitForFile(folder.file("launched.txt")));
    }
}

}  // namespace

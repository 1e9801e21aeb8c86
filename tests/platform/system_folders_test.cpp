// The roots that paths start from, as each back end reads them: what a folder read from somewhere
// else must have to name one place whatever the current folder.
#include <gtest/gtest.h>

#include "platform/system_folders.h"
#include "platform/text.h"

namespace {

// The Win32 back end is the one built where Windows programs run.
constexpr bool kWindowsBackEnd = QUENVIK_SYSTEM_RUNS_WINDOWS_PROGRAMS;

TEST(AbsolutePathRoot, DrivesSharesAndRootsButNothingRelative)
{
    struct Case {
        const char16_t* path;
        const char16_t* windowsRoot;
        const char16_t* posixRoot;
        const char* what;
    };
    const Case cases[] = {
        {u"C:\\Program Files\\Quenvik\\", u"C:\\", u"", "a drive"},
        {u"d:/Games/Quenvik/", u"d:/", u"", "a drive with slashes, in lower case"},
        {u"C:\\", u"C:\\", u"", "the drive's root itself"},
        {u"C:", u"", u"", "a drive without its separator: its current folder"},
        {u"C:Games\\Quenvik\\", u"", u"", "relative to the drive's current folder"},
        {u"1:\\Games\\", u"", u"", "drives are letters"},
        {u"\\Games\\Quenvik\\", u"", u"\\", "one separator: the current drive's root, or POSIX's"},
        {u"/opt/Quenvik/", u"", u"/", "a POSIX path"},
        {u"\\\\server\\share\\Games\\", u"\\\\server\\share\\", u"\\", "a share"},
        {u"//server/share", u"//server/share/", u"/", "a share itself, with slashes"},
        {u"\\\\server\\", u"", u"\\", "a server without a share"},
        {u"\\\\server", u"", u"\\", "a server alone"},
        {u"\\\\server\\\\Games", u"", u"\\", "an empty share"},
        {u"\\\\\\share\\Games", u"", u"\\", "an empty server"},
        {u"\\\\.\\PhysicalDrive0", u"", u"\\", "the namespace of devices"},
        {u"\\\\?\\C:\\Quenvik\\", u"", u"\\", "the object manager's namespace"},
        {u"Quenvik\\", u"", u"", "relative"},
        {u"   ", u"", u"", "spaces"},
        {u"", u"", u"", "nothing"},
    };
    for (const Case& each : cases) {
        const std::u16string expected = kWindowsBackEnd ? each.windowsRoot : each.posixRoot;
        EXPECT_EQ(platform::encodeUtf8(platform::absolutePathRoot(each.path)), platform::encodeUtf8(expected)) << each.what;
    }
}

}  // namespace

// The installer's process entry: libraries from the system folder only and crash dumps first, then
// one instance at a time, the style sheet for the whole application, and the window until it
// closes.
#include <QApplication>

#include "app/AlreadyRunning.h"
#include "app/SingleInstance.h"
#include "app/StyleSheet.h"
#include "platform/crash_dump.h"
#include "platform/library_search.h"
#include "ui/QuenvikUpDate.h"

int main(int argc, char* argv[])
{
    // Before anything loads a library that Windows does not protect as a known DLL: the
    // installer's other imports are delay-loaded (cmake/delay_load_imports.cmake).
    platform::loadLibrariesFromSystemFolderOnly();
    platform::installCrashDumpWriter();
    QApplication application(argc, argv);
    if (!takeSingleInstanceMarker(&application)) {
        showAlreadyRunningMessage();
        return -1;
    }
    applyInstallerStyleSheet(application);  // before the window exists
    QuenvikUpDate window;
    window.show();
    return application.exec();
}

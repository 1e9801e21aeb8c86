// The installer's process entry: crash dumps first, then one instance at a time, the style sheet
// for the whole application, and the window until it closes.
#include <QApplication>

#include "app/AlreadyRunning.h"
#include "app/SingleInstance.h"
#include "app/StyleSheet.h"
#include "platform/crash_dump.h"
#include "ui/QuenvikUpDate.h"

int main(int argc, char* argv[])
{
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

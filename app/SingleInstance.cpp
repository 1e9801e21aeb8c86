// The single-instance marker (see SingleInstance.h).
#include "app/SingleInstance.h"

#include <QSharedMemory>
#include <QSystemSemaphore>

namespace {

const char* const kStartLock = "com.quenvik.pc.singleton.lock";
const char* const kMarker = "com.quenvik.pc.singleton";

}  // namespace

bool takeSingleInstanceMarker(QObject* parent)
{
    // Held only around the check and the creation, never while a window is shown.
    QSystemSemaphore startLock(kStartLock, 1, QSystemSemaphore::Open);
    startLock.acquire();
    auto* marker = new QSharedMemory(kMarker, parent);
    // Attaching and detaching removes a segment that nobody else is attached to; a live
    // instance's segment stays.
    if (marker->attach()) marker->detach();
    const bool created = marker->create(1, QSharedMemory::ReadWrite);
    // On Windows a refused create keeps a handle to the other instance's segment, which would
    // keep that segment alive after its owner ended and refuse the starts after it.
    if (!created) delete marker;
    startLock.release();
    return created;
}

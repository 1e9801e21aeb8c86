// The installer runs once at a time: its marker is a one-byte shared-memory segment that a start
// creates, under a system semaphore so that two starts at the same moment cannot both succeed.
#pragma once

class QObject;

// Creates the product's marker, owned by parent (the application object) and released with it.
// false when another process of the product holds the marker, or it cannot be created.
// A segment that no live process holds any more, as a crashed process leaves it on Linux (System
// V segments outlive their processes), is cleared first: otherwise no later start would run.
bool takeSingleInstanceMarker(QObject* parent);

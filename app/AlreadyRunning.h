// What a second start of the installer tells the user before it exits.
#pragma once

// Tells the user, in an information box with an OK button, that the product is already running
// and must be closed first; returns when the box is closed.
void showAlreadyRunningMessage();

// The application-wide style sheet compiled into the installer.
#pragma once

class QApplication;

// Applies ":/qss/default" to the whole application. A missing or unreadable style sheet leaves
// the application unstyled, without a message.
void applyInstallerStyleSheet(QApplication& application);

// What the window writes once the product is installed: the desktop shortcut to the client, the
// per-user product key that the next start reads, and the entry in the list of installed programs.
#pragma once

#include <QString>

namespace ProductRegistration {

// The product's display name: the shortcut's name, the name in the list of installed programs,
// the title of the single-instance refusal.
inline QString displayName() { return QStringLiteral("Ormvale云电脑"); }

// "Ormvale云电脑.lnk" on the user's desktop, pointing to clientPath; replaces an existing one.
void createDesktopShortcut(const QString& clientPath);

// HKEY_CURRENT_USER\Software\Quenvik: "path" and "pchannl"; the uninstall entry
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quenvik: its seven values.
// Paths are written as given; failures go unnoticed, as the window shows none.
void writeRegistration(const QString& installFolder, const QString& clientPath, const QString& uninstallerPath);

}  // namespace ProductRegistration

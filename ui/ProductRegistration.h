// What the window writes once the product is installed: the desktop shortcut to the client, the
// per-user product key that the next start reads, and the entry in the list of installed programs;
// and what the next start reads back of them.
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

// The per-user value "path": the folder of the user's last installation, as written; empty when
// there is none. Any program of the user can have written it.
QString userInstallFolder();

// The install folder that the uninstall entry records, as writeRegistration wrote it for
// installFolder + clientFileName and installFolder + uninstallerFileName (also an earlier
// version's entry, which held the same values): the folder of "DisplayIcon" when "UninstallString"
// names the uninstaller in that same folder; empty when there is no entry, or when its two values
// name no folder or two different ones. The entry is written elevated and only administrators can
// change it.
QString uninstallEntryFolder(const QString& clientFileName, const QString& uninstallerFileName);

}  // namespace ProductRegistration

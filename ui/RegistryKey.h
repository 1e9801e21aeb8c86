// The registry keys of the product, opened as QSettings.
#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The per-user product key, which holds the install folder, and the product's entry in the list of
// installed programs.
inline const char* const kProductKeyPath = "HKEY_CURRENT_USER\\Software\\Quenvik";
inline const char* const kUninstallKeyPath =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenvik";

// Opens the key at keyPath ("HKEY_CURRENT_USER\\Software\\Quenvik" and the like).
// Windows: the registry itself, in native format (64-bit view); keys below HKEY_LOCAL_MACHINE can
// be changed by administrators only, which the start relies on (ui/StartMode.h). Elsewhere: an INI
// file for each key below the user's configuration folder (QStandardPaths, so tests can redirect
// it), at <config>/QuenvikRegistry/<the key path with "/" for "\\">.ini; the user can write the
// machine-wide keys' files there as well as the per-user ones.
std::unique_ptr<QSettings> openRegistryKey(const QString& keyPath);

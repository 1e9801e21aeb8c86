// How the window starts: updating the recorded installation at once, without asking, or waiting
// for the user with a folder in its path line.
//
// The per-user value "path" alone does not decide: any program of the user can write it, and the
// installer runs elevated, so a value planted there would steer where the installer writes. A
// folder is updated without asking only when the uninstall entry, which only administrators can
// change, records that same folder; any other folder of the per-user value is only shown, for
// the user to install there or choose another.
#pragma once

#include <QString>

struct StartMode {
    enum Kind {
        Install,                // waits for the user, with the default folder
        InstallOfferingFolder,  // waits for the user, with the per-user folder shown in the open custom area
        Update,                 // updates the per-user folder at once, without asking
    };
    Kind kind = Install;
    // The path line's text, which ends with a separator as everything that uses it expects.
    QString installFolder;
};

// The start that the per-user value "path" and the uninstall entry call for; defaultFolder is the
// default install folder ("...\\Quenvik\\" in the program-files folder).
// - Update: the per-user folder is one the user could choose (below), ends with a separator, and
//   is the folder that the uninstall entry records.
// - InstallOfferingFolder: otherwise, when the user could choose the per-user folder: a plain
//   path (platform::isPlainPath) from a root (a drive, a share) that is there, whether the folder
//   itself is or not, that shows as it is: without "." or ".." levels, NULs or format characters
//   (a right-to-left override). It is shown with a separator added at its end when it has none
//   (the one it uses last): the path line's text gets file names appended as it is, and so what
//   the install button registers names the installed files.
// - Install: no per-user folder, one the user could not choose (relative, only spaces, not plain,
//   a ".." level or a NUL in it, on a drive that is not there), or the default folder itself.
// The root of a share in the per-user value is looked for on the network, which may take a while.
StartMode chooseStartMode(const QString& defaultFolder);

// A user of the test's own for code that writes the product's registry keys and desktop shortcut.
// Linux: HOME and XDG_CONFIG_HOME point into a fresh temporary folder, which so holds the INI
// files of the registry and the desktop. Windows: the registry and the desktop are the (Wine)
// user's own; the product's two keys and its shortcut are removed when the profile is made and
// when it goes, so that every test starts from a machine without the product.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestUserProfile {
public:
    TestUserProfile();
    ~TestUserProfile();
    TestUserProfile(const TestUserProfile&) = delete;
    TestUserProfile& operator=(const TestUserProfile&) = delete;

    // A fresh folder for the test's files, the home folder on Linux.
    QString folder() const { return m_folder.path(); }
    // The product's desktop shortcut.
    QString desktopShortcut() const;
    // What the registry and the desktop leave in folder(): on Linux ".config" once a key was
    // written, and "Desktop"; on Windows nothing.
    QStringList entriesOfTheProfile() const;

private:
    void removeTheProduct() const;

    QTemporaryDir m_folder;
};

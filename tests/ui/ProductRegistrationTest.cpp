// The registration after a finished installation: the registry values (INI files off Windows) and
// the desktop shortcut, for a user of the test's own; and the folders that the next start reads
// back of it.
#include <QFileInfo>
#include <QtTest>

#include "ui/ProductRegistration.h"
#include "ui/RegistryKey.h"
#include "TestUserProfile.h"

class ProductRegistrationTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void writesTheNineValues_data();
    void writesTheNineValues();
    void rewritingReplacesOnlyItsOwnValues();
    void shortcutIsCreatedAndReplaced();
    void registeredFolderIsReadBack_data();
    void registeredFolderIsReadBack();
    void uninstallEntryFolder_data();
    void uninstallEntryFolder();

private:
    std::unique_ptr<TestUserProfile> m_profile;
};

void ProductRegistrationTest::init()
{
    m_profile = std::make_unique<TestUserProfile>();
}

void ProductRegistrationTest::writesTheNineValues_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("default folder, backslashes") << QString("C:\\Program Files\\Quenvik\\");
    QTest::newRow("browsed folder, slashes and spaces") << QString("D:/My Games/Quenvik/");
}

void ProductRegistrationTest::writesTheNineValues()
{
    QFETCH(QString, folder);
    ProductRegistration::writeRegistration(folder, folder + "QuenvikClient.exe", folder + "uninstall.exe");

    const auto product = openRegistryKey(kProductKeyPath);
    QCOMPARE(product->allKeys().size(), 2);
    QCOMPARE(product->value("path").toString(), folder);
    QCOMPARE(product->value("pchannl").toString(), QString("zrt_ardent_vell_3"));

    const auto uninstall = openRegistryKey(kUninstallKeyPath);
    QCOMPARE(uninstall->allKeys().size(), 7);
    QCOMPARE(uninstall->value("DisplayIcon").toString(), folder + "QuenvikClient.exe");
    QCOMPARE(uninstall->value("DisplayName").toString(), QString::fromUtf8(u8"Ormvale云电脑"));
    QCOMPARE(uninstall->value("DisplayVersion").toString(), QString("v1.6"));
    QCOMPARE(uninstall->value("NoModify").toInt(), 1);
    QCOMPARE(uninstall->value("NoRepair").toInt(), 1);
    QCOMPARE(uninstall->value("Publisher").toString(), QString("tamsel"));
    QCOMPARE(uninstall->value("UninstallString").toString(), "\"" + folder + "uninstall.exe\"");
}

void ProductRegistrationTest::rewritingReplacesOnlyItsOwnValues()
{
    openRegistryKey(kProductKeyPath)->setValue("pchannl", "another_channel");
    openRegistryKey(kUninstallKeyPath)->setValue("InstallLocation", "kept");
    ProductRegistration::writeRegistration("C:\\Old\\", "C:\\Old\\QuenvikClient.exe", "C:\\Old\\uninstall.exe");
    ProductRegistration::writeRegistration("E:\\New\\", "E:\\New\\QuenvikClient.exe", "E:\\New\\uninstall.exe");
    QCOMPARE(openRegistryKey(kProductKeyPath)->value("path").toString(), QString("E:\\New\\"));
    QCOMPARE(openRegistryKey(kProductKeyPath)->value("pchannl").toString(), QString("zrt_ardent_vell_3"));
    QCOMPARE(openRegistryKey(kUninstallKeyPath)->value("DisplayIcon").toString(), QString("E:\\New\\QuenvikClient.exe"));
    QCOMPARE(openRegistryKey(kUninstallKeyPath)->value("InstallLocation").toString(), QString("kept"));
}

void ProductRegistrationTest::shortcutIsCreatedAndReplaced()
{
    const QString link = m_profile->desktopShortcut();
    QVERIFY(link.endsWith(QString::fromUtf8(u8"/Ormvale云电脑.lnk")));
    // Backslashes, as the default install folder has them, name the same file.
    const QString first = m_profile->folder() + "/Quenvik/QuenvikClient.exe";
    ProductRegistration::createDesktopShortcut(QString(first).replace('/', '\\'));
    QCOMPARE(QFileInfo(link).symLinkTarget(), first);
    const QString second = m_profile->folder() + "/games/Quenvik/QuenvikClient.exe";
    ProductRegistration::createDesktopShortcut(second);
    QCOMPARE(QFileInfo(link).symLinkTarget(), second);
}

void ProductRegistrationTest::registeredFolderIsReadBack_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("default folder, backslashes") << QString("C:\\Program Files\\Quenvik\\");
    QTest::newRow("browsed folder, slashes and spaces") << QString("D:/My Games/Quenvik/");
    QTest::newRow("a share") << QString("\\\\server\\games\\Quenvik\\");
}

void ProductRegistrationTest::registeredFolderIsReadBack()
{
    QFETCH(QString, folder);
    QCOMPARE(ProductRegistration::userInstallFolder(), QString());
    QCOMPARE(ProductRegistration::uninstallEntryFolder("QuenvikClient.exe", "uninstall.exe"), QString());
    ProductRegistration::writeRegistration(folder, folder + "QuenvikClient.exe", folder + "uninstall.exe");
    QCOMPARE(ProductRegistration::userInstallFolder(), folder);
    QCOMPARE(ProductRegistration::uninstallEntryFolder("QuenvikClient.exe", "uninstall.exe"), folder);
}

void ProductRegistrationTest::uninstallEntryFolder_data()
{
    QTest::addColumn<QString>("displayIcon");  // empty: not written
    QTest::addColumn<QString>("uninstallString");
    QTest::addColumn<QString>("folder");
    QTest::newRow("an earlier version's entry") << "C:\\Quenvik\\QuenvikClient.exe" << "\"C:\\Quenvik\\uninstall.exe\""
                                                << "C:\\Quenvik\\";
    QTest::newRow("a folder without its separator, as recorded") << "C:\\QuenvikQuenvikClient.exe"
                                                                 << "\"C:\\Quenvikuninstall.exe\"" << "C:\\Quenvik";
    QTest::newRow("the client alone") << "C:\\Quenvik\\QuenvikClient.exe" << "" << "";
    QTest::newRow("the uninstaller alone") << "" << "\"C:\\Quenvik\\uninstall.exe\"" << "";
    QTest::newRow("two folders") << "C:\\Quenvik\\QuenvikClient.exe" << "\"D:\\Quenvik\\uninstall.exe\"" << "";
    QTest::newRow("another program as the icon") << "C:\\Quenvik\\other.exe" << "\"C:\\Quenvik\\uninstall.exe\""
                                                  << "";
    QTest::newRow("the uninstaller unquoted") << "C:\\Quenvik\\QuenvikClient.exe" << "C:\\Quenvik\\uninstall.exe"
                                              << "";
    QTest::newRow("the uninstaller with an option") << "C:\\Quenvik\\QuenvikClient.exe"
                                                    << "\"C:\\Quenvik\\uninstall.exe\" /S" << "";
    QTest::newRow("an icon index") << "C:\\Quenvik\\QuenvikClient.exe,0" << "\"C:\\Quenvik\\uninstall.exe\"" << "";
}

void ProductRegistrationTest::uninstallEntryFolder()
{
    QFETCH(QString, displayIcon);
    QFETCH(QString, uninstallString);
    QFETCH(QString, folder);
    const auto entry = openRegistryKey(kUninstallKeyPath);
    if (!displayIcon.isEmpty()) entry->setValue("DisplayIcon", displayIcon);
    if (!uninstallString.isEmpty()) entry->setValue("UninstallString", uninstallString);
    entry->sync();
    QCOMPARE(ProductRegistration::uninstallEntryFolder("QuenvikClient.exe", "uninstall.exe"), folder);
}

QTEST_GUILESS_MAIN(ProductRegistrationTest)
#include "ProductRegistrationTest.moc"

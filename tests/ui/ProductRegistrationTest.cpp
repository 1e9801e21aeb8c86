// The registration after a finished installation: the registry values (INI files off Windows) and
// the desktop shortcut, for a user of the test's own.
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

QTEST_GUILESS_MAIN(ProductRegistrationTest)
#include "ProductRegistrationTest.moc"

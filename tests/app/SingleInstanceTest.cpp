// The single-instance marker between real processes: a second start is refused while the first
// runs, and a start after the first ended, even by being killed, runs.
#include <QProcess>
#include <QtTest>

#include "app/SingleInstance.h"

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void secondStartIsRefusedWhileTheFirstRuns();
    void startAfterAKilledInstanceRuns();

private:
    // Starts the helper and returns what it printed about the marker.
    static QByteArray startHolder(QProcess& holder)
    {
        holder.start(QUENVIK_INSTANCE_HOLDER, QStringList{});
        if (!holder.waitForStarted(10000) || !holder.waitForReadyRead(10000)) return {};
        return holder.readLine().trimmed();
    }
};

void SingleInstanceTest::secondStartIsRefusedWhileTheFirstRuns()
{
    QProcess first;
    QCOMPARE(startHolder(first), QByteArray("held"));
    QObject owner;
    QVERIFY(!takeSingleInstanceMarker(&owner));
    QProcess second;
    QCOMPARE(startHolder(second), QByteArray("refused"));
    first.closeWriteChannel();
    second.closeWriteChannel();
    QVERIFY(first.waitForFinished(10000) && second.waitForFinished(10000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 1);

    // The first ended normally: the marker is free again, and taken once only.
    QObject next;
    QVERIFY(takeSingleInstanceMarker(&next));
    QObject another;
    QVERIFY(!takeSingleInstanceMarker(&another));
}

void SingleInstanceTest::startAfterAKilledInstanceRuns()
{
    QProcess crashed;
    QCOMPARE(startHolder(crashed), QByteArray("held"));
    crashed.kill();  // SIGKILL: the process cannot release its segment
    QVERIFY(crashed.waitForFinished(10000));
    QObject owner;
    QVERIFY(takeSingleInstanceMarker(&owner));
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"

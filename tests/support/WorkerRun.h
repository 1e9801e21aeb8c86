// Runs the install worker as the window does and keeps its reports, for the worker's suites.
// Header only: each suite links the worker built for its own update server.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTimer>

#include "worker/OVInstallThread.h"

struct Report {
    int id;
    QString text;
    QJsonObject json() const { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    bool operator==(const Report& other) const { return id == other.id && text == other.text; }
};

// Runs one worker installing into installPath to its end and returns its reports in the order
// they arrived: as queued calls on this thread, as in the window.
inline QList<Report> runWorker(const QString& installPath)
{
    QList<Report> reports;
    OVInstallThread worker(installPath, nullptr);
    QObject receiver;
    QObject::connect(&worker, &OVInstallThread::netReqFinish, &receiver,
                     [&](int id, const QString& data) { reports.append({id, data}); });
    QEventLoop loop;
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    worker.start();
    loop.exec();
    if (!worker.wait(1000)) qFatal("the worker did not end");
    QCoreApplication::processEvents();  // reports still queued
    return reports;
}

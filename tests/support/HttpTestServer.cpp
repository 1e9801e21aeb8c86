// The scriptable HTTP server of the worker's tests (see HttpTestServer.h).
#include "HttpTestServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

HttpTestServer::HttpTestServer(quint16 port, QObject* parent) : QObject(parent)
{
    m_server.accept = [this](qintptr descriptor) { accept(descriptor); };
    m_server.listen(QHostAddress::LocalHost, port);
}

void HttpTestServer::useIdentity(const QSslCertificate& certificate, const QSslKey& key)
{
    m_certificate = certificate;
    m_key = key;
}

void HttpTestServer::accept(qintptr descriptor)
{
    if (m_certificate.isNull()) {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        serve(socket);
        return;
    }
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    // A client that refuses the certificate drops the connection; then it is only cleaned up.
    connect(socket, &QSslSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->startServerEncryption();
    serve(socket);
}

QByteArray HttpTestServer::baseUrl() const
{
    return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort());
}

void HttpTestServer::serve(QTcpSocket* socket)
{
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        if (socket->property("answered").toBool() || !socket->canReadLine()) return;
        // "GET /path HTTP/1.1": the rest of the request does not matter here.
        const QList<QByteArray> requestLine = socket->readLine().trimmed().split(' ');
        socket->setProperty("answered", true);
        respond(socket, requestLine.value(1));
    });
}

void HttpTestServer::respond(QTcpSocket* socket, const QByteArray& path)
{
    m_requested.append(path);
    const Response response = m_responses.value(path, Response{404, "no such path", true, {}, Response::Ending::Complete});
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reason(response.status) + "\r\n";
    const qint64 length = response.generatedSize >= 0 ? response.generatedSize : response.body.size();
    if (response.announceLength) head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    if (!response.location.isEmpty()) head += "Location: " + response.location + "\r\n";
    head += response.headers + "Connection: close\r\n\r\n";
    socket->write(head);
    if (response.generatedSize >= 0) {
        sendGenerated(socket, path, response.generatedSize);
        return;
    }
    m_bodyBytesSent[path] += response.body.size();
    if (response.ending == Response::Ending::Complete) {
        socket->write(response.body);
        socket->disconnectFromHost();
        return;
    }
    const int half = response.body.size() / 2;
    socket->write(response.body.left(half));
    if (response.ending == Response::Ending::Held) {
        hold(socket, response.body, half);
        return;
    }
    if (response.ending == Response::Ending::CutHalfway) {
        socket->flush();
        socket->abort();
    } else if (response.ending == Response::Ending::Paused) {
        QTimer::singleShot(200, socket, [socket, rest = response.body.mid(half)] {
            socket->write(rest);
            socket->disconnectFromHost();
        });
    }
}

namespace {
constexpr qint64 kGeneratedChunk = 64 * 1024;
}  // namespace

void HttpTestServer::sendGenerated(QTcpSocket* socket, const QByteArray& path, qint64 size)
{
    auto remaining = std::make_shared<qint64>(size);
    // Tops up what the socket holds to a few chunks each time some has gone out.
    const auto pump = [this, socket, path, remaining] {
        while (*remaining > 0 && socket->bytesToWrite() < 4 * kGeneratedChunk) {
            const qint64 chunk = qMin(*remaining, kGeneratedChunk);
            socket->write(QByteArray(static_cast<int>(chunk), 'x'));
            *remaining -= chunk;
            m_bodyBytesSent[path] += chunk;
        }
        if (*remaining == 0) socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}

void HttpTestServer::hold(QTcpSocket* socket, const QByteArray& body, int sent)
{
    // One byte at a time keeps the client's transfer timeout away; the last byte waits for the
    // release.
    auto next = std::make_shared<int>(sent);
    auto* trickle = new QTimer(socket);
    connect(trickle, &QTimer::timeout, socket, [socket, body, next] {
        if (*next + 1 < body.size()) socket->write(body.mid((*next)++, 1));
    });
    trickle->start(100);
    const QPointer<QTcpSocket> guard(socket);
    m_releases.append([guard, trickle, body, next] {
        if (!guard) return;
        trickle->stop();
        guard->write(body.mid(*next));
        guard->disconnectFromHost();
    });
}

void HttpTestServer::releaseHeld()
{
    for (const auto& release : std::exchange(m_releases, {})) release();
}

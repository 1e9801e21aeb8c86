// The scriptable HTTP server of the worker's tests (see HttpTestServer.h).
#include "HttpTestServer.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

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
    if (response.announceLength) head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!response.location.isEmpty()) head += "Location: " + response.location + "\r\n";
    head += response.headers + "Connection: close\r\n\r\n";
    socket->write(head);
    if (response.ending == Response::Ending::Complete) {
        socket->write(response.body);
        socket->disconnectFromHost();
        return;
    }
    const int half = response.body.size() / 2;
    socket->write(response.body.left(half));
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

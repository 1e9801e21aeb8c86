// A small scriptable HTTP server on 127.0.0.1 for the worker's tests: each path answers with a
// status and a body, with or without a length, as a redirect, cut off half-way, stalled, held
// until released, or as a body made as the client takes it (so that a huge answer costs the
// server no memory). It speaks plain HTTP or, given an identity, HTTPS; as a proxy is asked for
// whole addresses, a path may also be a whole address.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>
#include <utility>

class QTcpSocket;

class HttpTestServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        enum class Ending {
            Complete,    // the whole body, then the connection closes
            CutHalfway,  // the announced length, half the body, then the connection drops
            Stall,       // half the body, then nothing more while the connection stays open
            Paused,      // half the body, a pause of a fifth of a second, then the rest
            Held,        // half the body, then a byte every tenth of a second until releaseHeld()
        };
        Response(int code = 200, QByteArray content = {}, bool withLength = true, QByteArray redirect = {},
                 Ending end = Ending::Complete)
            : status(code), body(std::move(content)), announceLength(withLength), location(std::move(redirect)),
              ending(end)
        {
        }

        // A body of size bytes of 'x', made only as fast as the client reads it.
        static Response generated(qint64 size, bool withLength)
        {
            Response response(200, {}, withLength);
            response.generatedSize = size;
            return response;
        }

        int status;
        QByteArray body;
        qint64 generatedSize = -1;  // a generated body instead of body when not negative
        bool announceLength;
        QByteArray location;  // a Location header when not empty
        Ending ending;
        QByteArray headers;   // further header lines, each ending in CRLF
    };

    explicit HttpTestServer(quint16 port, QObject* parent = nullptr);

    bool isListening() const { return m_server.isListening(); }
    QByteArray baseUrl() const;
    void answer(const QByteArray& path, const Response& response) { m_responses[path] = response; }
    // The paths requested so far, in order.
    const QList<QByteArray>& requestedPaths() const { return m_requested; }
    // From the next connection on, speaks TLS with this identity; a null certificate goes back to
    // plain HTTP.
    void useIdentity(const QSslCertificate& certificate, const QSslKey& key);
    // The body bytes handed to the connections that asked for path.
    qint64 bodyBytesSent(const QByteArray& path) const { return m_bodyBytesSent.value(path); }
    // Sends the rest of every held answer.
    void releaseHeld();

private:
    // Hands each accepted connection to a function, which may wrap it in TLS first.
    class Listener : public QTcpServer {
    public:
        std::function<void(qintptr)> accept;

    protected:
        void incomingConnection(qintptr descriptor) override { accept(descriptor); }
    };

    void accept(qintptr descriptor);
    void serve(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const QByteArray& path);
    void sendGenerated(QTcpSocket* socket, const QByteArray& path, qint64 size);
    void hold(QTcpSocket* socket, const QByteArray& body, int sent);

    Listener m_server;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QByteArray, Response> m_responses;
    QList<QByteArray> m_requested;
    QHash<QByteArray, qint64> m_bodyBytesSent;
    QList<std::function<void()>> m_releases;
};

// A small scriptable HTTP server on 127.0.0.1 for the worker's tests: each path answers with a
// status and a body, with or without a length, as a redirect, cut off half-way, or stalled.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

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
        };
        Response(int code = 200, QByteArray content = {}, bool withLength = true, QByteArray redirect = {},
                 Ending end = Ending::Complete)
            : status(code), body(std::move(content)), announceLength(withLength), location(std::move(redirect)),
              ending(end)
        {
        }

        int status;
        QByteArray body;
        bool announceLength;
        QByteArray location;  // a Location header when not empty
        Ending ending;
    };

    explicit HttpTestServer(quint16 port, QObject* parent = nullptr);

    bool isListening() const { return m_server.isListening(); }
    QByteArray baseUrl() const;
    void answer(const QByteArray& path, const Response& response) { m_responses[path] = response; }
    // The paths requested so far, in order.
    const QList<QByteArray>& requestedPaths() const { return m_requested; }

private:
    void serve(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const QByteArray& path);

    QTcpServer m_server;
    QHash<QByteArray, Response> m_responses;
    QList<QByteArray> m_requested;
};

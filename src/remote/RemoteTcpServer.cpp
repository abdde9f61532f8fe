/*
 * Puts a Guard between each accepted socket and the HTTP server bound to this QTcpServer.
 * incomingConnection adopts the descriptor, applies the connection limit and only then queues the
 * socket, so the guard's beforeRead is connected to readyRead ahead of the server's handler.
 * beforeRead peeks at the new bytes, follow splits them into heads and bodies, checkHead judges a
 * head, and refuse answers and closes. followServerReads has to be called after the HTTP server is
 * bound, because afterRead must record what that server left unread.
 */
#include "RemoteTcpServer.h"

#include "RemoteJson.h"
#include "RemoteLog.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

// Follows one connection's byte stream request by request, as far as the bounds need: the head
// up to its blank line, then the body by its announced length.
class RemoteTcpServer::Guard : public QObject
{
public:
    // The guard is a child of the socket and goes with it, so m_socket stays valid for the guard's
    // whole life. The endpoint is copied: a later setEndpoint reaches only connections accepted
    // after it.
    Guard(QTcpSocket *socket, const RemoteHttpEndpoint &endpoint, int idleMs)
        : QObject(socket), m_socket(socket), m_endpoint(endpoint), m_idle(new QTimer(this))
    {
        m_idle->setSingleShot(true);
        m_idle->setInterval(idleMs);
        connect(m_idle, &QTimer::timeout, this, &Guard::closeIdle);
        connect(socket, &QTcpSocket::readyRead, this, &Guard::beforeRead);
        // Outgoing data counts as activity too, so a client slowly taking a long answer is not
        // closed as idle.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (!m_upgraded)
                m_idle->start();
        });
        // Started at once, so a client that connects and sends nothing is closed as well.
        m_idle->start();
    }

    // Connected after the HTTP server's handler: what it left unread is not new next time.
    void afterRead() { m_unreadAfterServer = m_socket->bytesAvailable(); }

private:
    enum class Refusal
    {
        None,
        TooLarge,
        HeadTooLarge,
        LengthRequired,
        BadRequest,
        Forbidden,
        NotFound,
    };

    void beforeRead()
    {
        if (m_closing) {
            m_socket->read(m_socket->bytesAvailable()); // drained, never parsed
            return;
        }
        m_idle->start();
        const qint64 available = m_socket->bytesAvailable();
        // With 300 bytes waiting, 100 of them left unread by the server last time, fresh is 200
        // and the peek below skips the first 100. Without this, the old bytes would be followed
        // twice.
        const qint64 fresh = available - m_unreadAfterServer;
        m_unreadAfterServer = available; // in case the server's handler does not run
        if (fresh <= 0)
            return;
        // A peek leaves the bytes in the socket, so the HTTP server still reads the whole request.
        const QByteArray bytes = m_socket->peek(available).mid(available - fresh);
        const Refusal refusal = follow(bytes);
        if (refusal != Refusal::None)
            refuse(refusal);
    }

    // Walks the fresh bytes, which may hold part of a request or several in a row; m_head and
    // m_bodyLeft carry the place from one read to the next. It ends at an upgrade, since what
    // follows is no longer HTTP.
    Refusal follow(const QByteArray &bytes)
    {
        qsizetype at = 0;
        while (at < bytes.size() && !m_upgraded) {
            // Body bytes are counted, not kept: with 500 left and 200 here, 300 remain for later
            // reads.
            if (m_bodyLeft > 0) {
                const qint64 take = qMin<qint64>(m_bodyLeft, bytes.size() - at);
                m_bodyLeft -= take;
                at += take;
                continue;
            }
            // Within a head: look for its end, across reads.
            const qsizetype keep = qMax<qsizetype>(0, m_head.size() - 3);
            m_head.append(bytes.mid(at));
            // The four bytes of the blank line can be split between reads, so the search starts
            // three bytes before the added part: at index 97 when 100 bytes were held.
            const qsizetype end = m_head.indexOf("\r\n\r\n", keep);
            if (end < 0) {
                at = bytes.size();
                // Checked without waiting for the end, or a client that never sends the blank line
                // could grow m_head without limit.
                if (m_head.size() > kMaxHeadBytes)
                    return Refusal::HeadTooLarge;
                break;
            }
            const qsizetype headSize = end + 4;
            if (headSize > kMaxHeadBytes)
                return Refusal::HeadTooLarge;
            // What of these bytes followed the head belongs to the body or the next request.
            const qsizetype beyond = m_head.size() - headSize;
            // With 100 bytes held and 250 fresh, m_head has 350; a head of 300 leaves 50 beyond
            // it, so the walk goes on at 200 in the fresh bytes.
            at = bytes.size() - beyond;
            const QByteArray head = m_head.left(end);
            m_head.clear();
            const Refusal refusal = checkHead(head);
            if (refusal != Refusal::None)
                return refusal;
        }
        return Refusal::None;
    }

    // Judges one head, passed without its blank line. On success it sets what follow needs next:
    // m_bodyLeft for a plain request, m_upgraded for a WebSocket.
    Refusal checkHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine.at(1).startsWith('/') ||
            !requestLine.at(2).startsWith("HTTP/1."))
            return Refusal::BadRequest;
        for (char c : requestLine.at(0)) {
            if (c < 'A' || c > 'Z')
                return Refusal::BadRequest;
        }
        QByteArray host, origin, upgrade, expect;
        qint64 length = 0;
        bool haveLength = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Refuses a line without a colon (-1) and one with an empty name (0).
            if (colon <= 0)
                return Refusal::BadRequest;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qint64 parsed = value.toLongLong(&ok);
                // A repeated length must agree: 10 and 10 pass, 10 and 12 do not, as the guard and
                // the server could then place the end of the body differently. A number too large
                // for 64 bits fails the conversion.
                if (!ok || parsed < 0 || (haveLength && parsed != length))
                    return Refusal::BadRequest;
                length = parsed;
                haveLength = true;
            } else if (name == "transfer-encoding") {
                return Refusal::LengthRequired;
            } else if (name == "host") {
                host = value;
            } else if (name == "origin") {
                origin = value;
            } else if (name == "upgrade") {
                upgrade = value;
            } else if (name == "expect") {
                expect = value;
            }
        }
        // The limit itself is allowed: 8192 passes, 8193 is refused.
        if (length > kMaxBodyBytes)
            return Refusal::TooLarge;
        if (!upgrade.isEmpty()) {
            if (upgrade.compare("websocket", Qt::CaseInsensitive) != 0)
                return Refusal::BadRequest;
            if (!remoteHostAllowed(host, m_endpoint) || !remoteOriginAllowed(origin, host))
                return Refusal::Forbidden;
            // The query is cut off before comparing, so "/api/ws?x=1" counts as "/api/ws".
            const QByteArray path = requestLine.at(1).split('?').first();
            if (requestLine.at(0) != "GET" || path != kWebSocketPath)
                return Refusal::NotFound;
            // From here on the WebSocket layer keeps its own bounds and idle time.
            m_upgraded = true;
            m_idle->stop();
            return Refusal::None;
        }
        // Such a client may hold its body back until it gets this interim answer. It is sent after
        // the length check, so a body that is too large gets 413 instead.
        if (expect.compare("100-continue", Qt::CaseInsensitive) == 0 && length > 0)
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        // Zero means that the next byte starts a new head.
        m_bodyLeft = length;
        return Refusal::None;
    }

    void refuse(Refusal refusal)
    {
        // These defaults are the answer for BadRequest; the other refusals replace them.
        int code = 400;
        QByteArray reason = "Bad Request";
        QString message = QStringLiteral("malformed request");
        switch (refusal) {
        case Refusal::TooLarge:
            code = 413;
            reason = "Payload Too Large";
            message = QStringLiteral("request bodies are limited to %1 bytes").arg(kMaxBodyBytes);
            break;
        case Refusal::HeadTooLarge:
            code = 431;
            reason = "Request Header Fields Too Large";
            message = QStringLiteral("request heads are limited to %1 bytes").arg(kMaxHeadBytes);
            break;
        case Refusal::LengthRequired:
            code = 411;
            reason = "Length Required";
            message = QStringLiteral("send a Content-Length; chunked bodies are not accepted");
            break;
        case Refusal::Forbidden:
            code = 403;
            reason = "Forbidden";
            message = QStringLiteral("cross-site request refused (Host or Origin)");
            break;
        case Refusal::NotFound:
            code = 404;
            reason = "Not Found";
            message = QStringLiteral("WebSocket connections are accepted on %1 only")
                          .arg(QLatin1String(kWebSocketPath));
            break;
        case Refusal::BadRequest:
        case Refusal::None:
            break;
        }
        qCDebug(lcRemote).noquote() << "REMOTE: HTTP" << m_socket->peerAddress().toString()
                                    << "refused:" << code << message;
        m_closing = true;
        m_socket->read(m_socket->bytesAvailable());
        const QByteArray body =
            QJsonDocument(remoteErrorJson(QString::number(code), message)).toJson(QJsonDocument::Compact);
        m_socket->write("HTTP/1.1 " + QByteArray::number(code) + ' ' + reason +
                        "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closes once the written answer has gone out; abort() here would discard it.
        m_socket->disconnectFromHost();
        // The HTTP server may have let go of a connection it could not parse: this one is
        // deleted here either way, and a client that never reads its answer does not keep it.
        QTcpSocket *socket = m_socket;
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context, so the call is dropped if the socket is deleted
        // sooner.
        QTimer::singleShot(2000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }

    void closeIdle()
    {
        // beforeRead restarts the timer on reads after an upgrade too, so a time-out arriving then
        // has to be ignored.
        if (m_upgraded)
            return;
        m_socket->abort();
        m_socket->deleteLater();
    }

    QTcpSocket *m_socket;
    RemoteHttpEndpoint m_endpoint;
    QTimer *m_idle;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    qint64 m_unreadAfterServer = 0;
    bool m_upgraded = false;
    bool m_closing = false;
};

RemoteTcpServer::RemoteTcpServer(const RemoteTimeouts &timeouts, QObject *parent)
    : QTcpServer(parent), m_timeouts(timeouts)
{
}

void RemoteTcpServer::followServerReads()
{
    // The HTTP server connected to newConnection when bound; this runs after it, so the
    // guard's after-read handler comes after the server's read handler.
    connect(this, &QTcpServer::newConnection, this, [this] {
        // The signal does not say which connection is new, so all are visited; the followed flag
        // keeps one from being connected twice.
        for (Connection &connection : m_connections) {
            if (connection.followed || !connection.socket || !connection.guard)
                continue;
            connection.followed = true;
            auto *guard = static_cast<Guard *>(connection.guard.data());
            connect(connection.socket, &QTcpSocket::readyRead, guard, &Guard::afterRead);
        }
    });
}

// Drops entries whose socket is deleted or unconnected before counting. A refused connection still
// sending its answer keeps its place until it has closed.
int RemoteTcpServer::connectionCount()
{
    m_connections.removeIf([](const Connection &connection) {
        return !connection.socket || connection.socket->state() == QAbstractSocket::UnconnectedState;
    });
    return int(m_connections.size());
}

void RemoteTcpServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // Bounds what one read can pull in before the guard has looked at it.
    socket->setReadBufferSize(64 * 1024);
    // Counted before this socket is added, so the 17th is turned away while 16 are open. It gets
    // no guard and is not queued for the HTTP server.
    if (connectionCount() >= kMaxConnections) {
        qCDebug(lcRemote).noquote() << "REMOTE: HTTP" << socket->peerAddress().toString()
                                    << "refused: too many connections";
        socket->write("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(2000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        return;
    }
    // The guard must exist before the socket is queued, as its read handler has to be connected
    // first.
    m_connections.append({socket, new Guard(socket, m_endpoint, m_timeouts.httpIdleMs)});
    addPendingConnection(socket);
}

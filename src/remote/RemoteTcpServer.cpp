#include "RemoteTcpServer.h"

#include "RemoteJson.h"
#include "RemoteLog.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace {

// An IPv4 peer reaching a dual-stack socket is the same peer as over IPv4.
QHostAddress plainPeer(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

bool hasToken(const QByteArray &list, const char *token)
{
    for (const QByteArray &item : list.split(',')) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Sends what is written, then closes; a client that never reads its answer does not keep it.
void endSocket(QTcpSocket *socket)
{
    socket->disconnectFromHost();
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(2000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

} // namespace

// Follows one connection's byte stream request by request, as far as the bounds need: the head
// up to its blank line, then the body by its announced length.
//
// One timer keeps the connection's time: while a request is arriving (and before the first
// one) it is the request's deadline, set once at the request's first byte and never moved by
// the bytes that follow; between requests it is the idle time-out, which answers sent renew.
class RemoteTcpServer::Guard : public QObject
{
public:
    Guard(RemoteTcpServer *server, QTcpSocket *socket)
        : QObject(socket), m_server(server), m_socket(socket), m_timer(new QTimer(this))
    {
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, &Guard::timeUp);
        connect(socket, &QTcpSocket::readyRead, this, &Guard::beforeRead);
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (!m_upgraded && !m_inRequest && !m_closing)
                m_timer->start(m_server->m_timeouts.httpIdleMs);
        });
        m_timer->start(m_server->m_timeouts.httpRequestMs);
    }

    // Connected after the HTTP server's handler: what it left unread is not new next time.
    void afterRead() { m_unreadAfterServer = m_socket->bytesAvailable(); }

    // Nothing under way: kept alive between requests, or (when `silentToo`) connected and
    // silent so far. Such a connection can be closed to make room without losing anything.
    bool isResting(bool silentToo) const
    {
        if (m_upgraded || m_closing || !m_accepted.isEmpty())
            return false; // a request let through is answered first
        if (!m_inRequest)
            return true;
        return silentToo && isSilent();
    }

    bool isSilent() const { return m_requestsSeen == 0 && m_head.isEmpty() && m_bodyLeft == 0; }

    void closeQuietly()
    {
        m_closing = true;
        m_timer->stop();
        m_socket->abort();
        m_socket->deleteLater();
    }

    bool takeRequest(bool *closeAfter)
    {
        if (m_accepted.isEmpty())
            return false;
        *closeAfter = m_accepted.takeFirst();
        return true;
    }

    void closeAfterAnswer()
    {
        if (m_closing)
            return;
        m_closing = true;
        m_timer->stop();
        endSocket(m_socket);
    }

private:
    enum class Refusal
    {
        None,
        TooLarge,
        HeadTooLarge,
        LengthRequired,
        BadRequest,
        BareLineFeed,
        Forbidden,
        NotFound,
        Timeout,
    };

    void beforeRead()
    {
        if (!m_socket->isOpen())
            return; // closed by the WebSocket layer, with a read signal still queued
        if (m_closing) {
            m_socket->read(m_socket->bytesAvailable()); // drained, never parsed
            return;
        }
        const qint64 available = m_socket->bytesAvailable();
        const qint64 fresh = available - m_unreadAfterServer;
        m_unreadAfterServer = available; // in case the server's handler does not run
        if (fresh <= 0 || m_upgraded || m_lastRequestSeen)
            return; // past the last request nothing more is answered (see takeRequest)
        const QByteArray bytes = m_socket->peek(available).mid(available - fresh);
        const Refusal refusal = follow(bytes);
        if (refusal != Refusal::None)
            refuse(refusal);
    }

    void requestStarted()
    {
        // Not reached for the first request: its deadline runs from the connection's start.
        m_inRequest = true;
        m_timer->start(m_server->m_timeouts.httpRequestMs);
    }

    void requestDone()
    {
        m_inRequest = false;
        ++m_requestsSeen;
        m_timer->start(m_server->m_timeouts.httpIdleMs);
    }

    Refusal follow(const QByteArray &bytes)
    {
        qsizetype at = 0;
        while (at < bytes.size() && !m_upgraded && !m_lastRequestSeen) {
            if (m_bodyLeft > 0) {
                const qint64 take = qMin<qint64>(m_bodyLeft, bytes.size() - at);
                m_bodyLeft -= take;
                at += take;
                if (m_bodyLeft == 0)
                    finishRequest();
                continue;
            }
            if (!m_inRequest)
                requestStarted();
            // Within a head: look for its end, across reads.
            const qsizetype before = m_head.size();
            m_head.append(bytes.mid(at));
            // Qt's parser also ends lines at a bare LF; a head the guard could read otherwise
            // than the parser is refused before the parser sees it.
            for (qsizetype i = qMax<qsizetype>(0, before - 1); i < m_head.size(); ++i) {
                const char c = m_head.at(i);
                if ((c == '\n' && (i == 0 || m_head.at(i - 1) != '\r')) ||
                    (c == '\r' && i + 1 < m_head.size() && m_head.at(i + 1) != '\n'))
                    return Refusal::BareLineFeed;
            }
            const qsizetype end = m_head.indexOf("\r\n\r\n", qMax<qsizetype>(0, before - 3));
            if (end < 0) {
                at = bytes.size();
                if (m_head.size() > kMaxHeadBytes)
                    return Refusal::HeadTooLarge;
                break;
            }
            const qsizetype headSize = end + 4;
            if (headSize > kMaxHeadBytes)
                return Refusal::HeadTooLarge;
            // What of these bytes followed the head belongs to the body or the next request.
            const qsizetype beyond = m_head.size() - headSize;
            at = bytes.size() - beyond;
            const QByteArray head = m_head.left(end);
            m_head.clear();
            const Refusal refusal = checkHead(head);
            if (refusal != Refusal::None)
                return refusal;
            if (!m_upgraded && m_bodyLeft == 0)
                finishRequest();
        }
        return Refusal::None;
    }

    void finishRequest()
    {
        requestDone();
        // Bytes after a request that ends the connection belong to no request answered.
        if (!m_accepted.isEmpty() && m_accepted.last())
            m_lastRequestSeen = true;
    }

    Refusal checkHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine.at(1).startsWith('/') ||
            !requestLine.at(2).startsWith("HTTP/1."))
            return Refusal::BadRequest;
        for (char c : requestLine.at(0)) {
            if (c < 'A' || c > 'Z')
                return Refusal::BadRequest;
        }
        QByteArray host, origin, upgrade, expect, connection, webSocketKey, webSocketVersion;
        qint64 length = 0;
        bool haveLength = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return Refusal::BadRequest;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                const qint64 parsed = value.toLongLong(&ok);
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
            } else if (name == "connection") {
                connection += ',' + value;
            } else if (name == "sec-websocket-key") {
                webSocketKey = value;
            } else if (name == "sec-websocket-version") {
                webSocketVersion = value;
            }
        }
        if (length > kMaxBodyBytes)
            return Refusal::TooLarge;
        if (!upgrade.isEmpty()) {
            // Without "Connection: Upgrade" the parser takes it for a plain request that the
            // WebSocket layer never takes over: it would sit here unanswered and untimed.
            if (upgrade.compare("websocket", Qt::CaseInsensitive) != 0 || !hasToken(connection, "upgrade"))
                return Refusal::BadRequest;
            // A handshake the WebSocket layer cannot take up is dropped by it with a warning of
            // Qt's own per connection: a flood of them would fill the log.
            if (webSocketVersion != "13" || QByteArray::fromBase64(webSocketKey).size() != 16 ||
                webSocketKey.size() != 24)
                return Refusal::BadRequest;
            if (!remoteHostAllowed(host, m_server->m_endpoint) || !remoteOriginAllowed(origin, host))
                return Refusal::Forbidden;
            const QByteArray path = requestLine.at(1).split('?').first();
            if (requestLine.at(0) != "GET" || path != kWebSocketPath)
                return Refusal::NotFound;
            // From here on the WebSocket layer keeps its own bounds and idle time.
            m_upgraded = true;
            m_inRequest = false;
            m_timer->stop();
            return Refusal::None;
        }
        if (expect.compare("100-continue", Qt::CaseInsensitive) == 0 && length > 0)
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        m_accepted.append(requestLine.at(2) == "HTTP/1.0" || hasToken(connection, "close"));
        m_bodyLeft = length;
        return Refusal::None;
    }

    void refuse(Refusal refusal)
    {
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
        case Refusal::BareLineFeed:
            message = QStringLiteral("every line of a request head must end in CR LF");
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
        case Refusal::Timeout:
            code = 408;
            reason = "Request Timeout";
            message = QStringLiteral("a request must arrive whole within %1 ms")
                          .arg(m_server->m_timeouts.httpRequestMs);
            break;
        case Refusal::BadRequest:
        case Refusal::None:
            break;
        }
        const QString peer = plainPeer(m_socket->peerAddress()).toString();
        if (const qint64 count = m_server->m_refusals.take(QString::number(code) + QLatin1Char(' ') + peer))
            qCDebug(lcRemote).noquote() << "REMOTE: HTTP" << peer << "refused:" << code
                                        << message + RemoteRefusalLog::countText(count);
        m_closing = true;
        m_timer->stop();
        m_socket->read(m_socket->bytesAvailable());
        const QByteArray body =
            QJsonDocument(remoteErrorJson(QString::number(code), message)).toJson(QJsonDocument::Compact);
        m_socket->write("HTTP/1.1 " + QByteArray::number(code) + ' ' + reason +
                        "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // The HTTP server may have let go of a connection it could not parse: this one is
        // deleted here either way.
        endSocket(m_socket);
    }

    void timeUp()
    {
        if (m_upgraded || m_closing)
            return;
        if (m_inRequest && !isSilent())
            refuse(Refusal::Timeout);
        else
            closeQuietly(); // idle, or connected and never said anything
    }

    RemoteTcpServer *m_server;
    QTcpSocket *m_socket;
    QTimer *m_timer;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    qint64 m_unreadAfterServer = 0;
    qint64 m_requestsSeen = 0;
    QList<bool> m_accepted;  // let through, not yet answered: whether each closes the connection
    bool m_inRequest = true; // the first request is awaited from the start
    bool m_upgraded = false;
    bool m_closing = false;
    bool m_lastRequestSeen = false;
};

RemoteTcpServer::RemoteTcpServer(const RemoteTimeouts &timeouts, QObject *parent)
    : QTcpServer(parent), m_timeouts(timeouts)
{
}

RemoteTcpServer::~RemoteTcpServer()
{
    // The guards use this object; the sockets they watch may outlive it for a moment.
    for (const Connection &connection : std::as_const(m_connections))
        delete connection.guard.data();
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

int RemoteTcpServer::connectionCount()
{
    m_connections.removeIf([](const Connection &connection) {
        return !connection.socket || !connection.guard ||
               connection.socket->state() == QAbstractSocket::UnconnectedState;
    });
    return int(m_connections.size());
}

RemoteTcpServer::Guard *RemoteTcpServer::guardOf(QTcpSocket *socket) const
{
    for (const Connection &connection : m_connections) {
        if (connection.socket == socket)
            return static_cast<Guard *>(connection.guard.data());
    }
    return nullptr;
}

bool RemoteTcpServer::takeRequest(QTcpSocket *socket, bool *closeAfter)
{
    Guard *guard = guardOf(socket);
    return guard && guard->takeRequest(closeAfter);
}

void RemoteTcpServer::closeAfterAnswer(QTcpSocket *socket)
{
    if (Guard *guard = guardOf(socket))
        guard->closeAfterAnswer();
}

void RemoteTcpServer::trustConnection(const QHostAddress &peer, quint16 port)
{
    const QHostAddress plain = plainPeer(peer);
    for (Connection &connection : m_connections) {
        if (connection.peer == plain && connection.peerPort == port)
            connection.trusted = true;
    }
}

template <typename Matches> bool RemoteTcpServer::closeOneIdle(Matches matches)
{
    for (qsizetype i = 0; i < m_connections.size(); ++i) {
        const Connection &connection = m_connections.at(i);
        auto *guard = static_cast<Guard *>(connection.guard.data());
        if (!guard || !matches(connection, guard))
            continue;
        guard->closeQuietly();
        m_connections.removeAt(i);
        return true;
    }
    return false;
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
    const QHostAddress peer = plainPeer(socket->peerAddress());
    connectionCount();
    const auto fromPeer =
        std::count_if(m_connections.cbegin(), m_connections.cend(), [&](const Connection &connection) {
            return connection.peer == peer && !connection.trusted;
        });
    const auto untrusted = std::count_if(m_connections.cbegin(), m_connections.cend(),
                                         [](const Connection &connection) { return !connection.trusted; });
    bool room = true;
    QString refusal;
    if (fromPeer >= kMaxConnectionsPerPeer) {
        // A peer's own resting connections make room for its new one, a silent one too (a
        // browser opens some ahead of need); its busy ones never give way to it.
        room = closeOneIdle([&](const Connection &connection, Guard *guard) {
            return connection.peer == peer && guard->isResting(true);
        });
        refusal = QStringLiteral("%1 connections from this address are busy").arg(kMaxConnectionsPerPeer);
    } else if (untrusted >= kMaxConnections) {
        room = closeOneIdle([](const Connection &, Guard *guard) { return guard->isResting(false); });
        refusal = QStringLiteral("all %1 connections are busy").arg(kMaxConnections);
    }
    if (!room) {
        const QString peerText = peer.toString();
        if (const qint64 count = m_refusals.take(QStringLiteral("503 ") + peerText))
            qCDebug(lcRemote).noquote() << "REMOTE: HTTP" << peerText << "refused: too many connections,"
                                        << refusal + RemoteRefusalLog::countText(count);
        socket->write("HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        endSocket(socket);
        return;
    }
    auto *guard = new Guard(this, socket);
    m_connections.append({socket, guard, peer, socket->peerPort()});
    addPendingConnection(socket);
}

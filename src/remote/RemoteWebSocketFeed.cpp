/*
 * Each accepted socket is wrapped in a Client that the feed lists and parents. It is sent no data
 * until a text message carries a token that remoteTokenMatches accepts. From then on it gets a
 * state snapshot, replies to its own messages, and the pushes of publishState and publishPosition,
 * which are serialised once and offered to every listed client. Clients share the feed's gateway,
 * token, time-outs and refusal log. A client leaves through its socket's disconnected signal and
 * removeClient, or with the feed's destructor.
 */
#include "RemoteWebSocketFeed.h"

#include "RemoteGateway.h"
#include "RemoteJson.h"
#include "RemoteLog.h"
#include "RemoteToken.h"

#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject stateMessage(const RemoteDeskState &state)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("state")},
                       {QStringLiteral("state"), remoteStateJson(state)}};
}

QJsonObject errorMessage(const QString &code, const QString &message)
{
    // The gateway-style error object gains a "type" here, so a receiver can sort errors, states
    // and positions by that one key.
    QJsonObject object = remoteErrorJson(code, message);
    object.insert(QStringLiteral("type"), QStringLiteral("error"));
    return object;
}

} // namespace

// One connection: owns its socket, its idle timer and its ping timer.
class RemoteWebSocketFeed::Client : public QObject
{
public:
    Client(RemoteWebSocketFeed *feed, std::unique_ptr<QWebSocket> socket)
        : QObject(feed), m_feed(feed), m_socket(socket.release()), m_idle(new QTimer(this)),
          m_ping(new QTimer(this))
    {
        // Ownership passes from the unique_ptr released above to the Qt parent; without this line
        // nothing would delete the socket.
        m_socket->setParent(this);
        m_socket->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
        m_socket->setMaxAllowedIncomingFrameSize(quint64(kMaxMessageBytes));
        m_peer = QStringLiteral("WebSocket %1:%2")
                     .arg(m_socket->peerAddress().toString())
                     .arg(m_socket->peerPort());
        m_idle->setSingleShot(true);
        const RemoteTimeouts &timeouts = feed->m_timeouts;
        m_idle->setInterval(timeouts.webSocketIdleMs);
        // Answering pings keeps a connection alive, but not one that never says who it is.
        QTimer::singleShot(timeouts.webSocketTokenMs, this, [this] {
            // The shot is not cancelled once the token arrives, so it fires for authenticated
            // clients too and the flag decides. With "this" as its context it is dropped if the
            // Client is gone by then.
            if (!m_authenticated)
                m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no token"));
        });
        m_ping->setInterval(timeouts.webSocketPingMs);
        connect(m_idle, &QTimer::timeout, this, [this] {
            qCDebug(lcRemote).noquote()
                << "REMOTE:" << m_peer << "closed after" << m_idle->interval() << "ms idle";
            m_socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("idle"));
            // close() still waits for pending data to be written, which a dead peer can hold up;
            // abort() drops the connection at once.
            m_socket->abort();
        });
        connect(m_ping, &QTimer::timeout, m_socket, [this] { m_socket->ping(); });
        // A pong restarts the countdown just as a text message does, so a client that only listens
        // stays connected, provided the ping interval is shorter than the idle one.
        connect(m_socket, &QWebSocket::pong, this, [this] { m_idle->start(); });
        connect(m_socket, &QWebSocket::textMessageReceived, this, &Client::receive);
        connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this] {
            m_socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("text only"));
        });
        connect(m_socket, &QWebSocket::disconnected, this, [this] { m_feed->removeClient(this); });
        m_idle->start();
        m_ping->start();
    }

    bool isAuthenticated() const { return m_authenticated; }
    // Drops the text silently until the token has been accepted, so the publish loops can call it
    // on every client without checking.
    void send(const QString &text)
    {
        if (m_authenticated)
            m_socket->sendTextMessage(text);
    }

private:
    void receive(const QString &text)
    {
        // Restarted even for a message that is about to be refused; the token time-out set in the
        // constructor runs on regardless.
        m_idle->start();
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (!m_authenticated) {
            // Text that does not parse, a JSON array, and a missing or non-string token all become
            // an empty byte array, so the comparison below is the single place that decides.
            const QByteArray token = document.isObject()
                                         ? document.object().value(QLatin1String("token")).toString().toUtf8()
                                         : QByteArray();
            if (!remoteTokenMatches(token, m_feed->m_token)) {
                // The refusal log is keyed by address without the port. A zero from take() keeps
                // this refusal out of the log, but the connection is closed either way.
                if (const qint64 count = m_feed->m_refusals.take(m_socket->peerAddress().toString()))
                    qCWarning(lcRemote).noquote()
                        << "REMOTE:" << m_peer
                        << "refused: missing or wrong token" + RemoteRefusalLog::countText(count);
                m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
                return;
            }
            // Must be set before sendState(), because send() drops everything until then. Slots
            // connected directly to the signal run before the client gets its first state, and a
            // push made from one of them already reaches it.
            m_authenticated = true;
            qCDebug(lcRemote).noquote() << "REMOTE:" << m_peer << "authenticated";
            emit m_feed->clientAuthenticated(m_socket->peerAddress(), m_socket->peerPort());
            sendState();
            return;
        }
        // For a document that is not an object this gives an empty string rather than failing, and
        // the test below then answers it. After authentication a bad message costs an error reply,
        // not the connection.
        const QString type = document.object().value(QLatin1String("type")).toString();
        if (!document.isObject()) {
            send(compact(
                errorMessage(QStringLiteral("bad_request"), QStringLiteral("messages are JSON objects"))));
        } else if (type == QLatin1String("ping")) {
            send(compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("pong")}}));
        } else if (type == QLatin1String("state")) {
            sendState();
        } else {
            send(compact(errorMessage(QStringLiteral("bad_request"),
                                      QStringLiteral("unknown message; commands go to the HTTP API"))));
        }
    }

    // Asks the gateway at the time of the request instead of repeating the last push; an empty
    // answer becomes an "unavailable" error and the connection stays open.
    void sendState()
    {
        const std::optional<RemoteDeskState> state = m_feed->m_gateway->state();
        if (state)
            send(compact(stateMessage(*state)));
        else
            send(compact(
                errorMessage(QStringLiteral("unavailable"), QStringLiteral("the desk did not answer"))));
    }

    RemoteWebSocketFeed *m_feed;
    QWebSocket *m_socket;
    QTimer *m_idle;
    QTimer *m_ping;
    QString m_peer;
    bool m_authenticated = false;
};

RemoteWebSocketFeed::RemoteWebSocketFeed(RemoteGateway *gateway, const QByteArray &token,
                                         const RemoteTimeouts &timeouts, QObject *parent)
    : QObject(parent), m_gateway(gateway), m_token(token), m_timeouts(timeouts)
{
}

RemoteWebSocketFeed::~RemoteWebSocketFeed()
{
    // Deleted here, while the feed is whole: a closing socket reports back to it.
    const QList<Client *> clients = m_clients;
    // Emptied before the deletions, so a disconnected signal raised by them finds nothing to
    // remove and removeClient posts no deleteLater() for an object already being destroyed. The
    // loop works on the copy.
    m_clients.clear();
    qDeleteAll(clients);
}

void RemoteWebSocketFeed::addConnection(std::unique_ptr<QWebSocket> socket)
{
    if (!socket)
        return;
    m_clients.append(new Client(this, std::move(socket)));
}

int RemoteWebSocketFeed::authenticatedCount() const
{
    int count = 0;
    for (const Client *client : m_clients)
        count += client->isAuthenticated() ? 1 : 0;
    return count;
}

void RemoteWebSocketFeed::removeClient(Client *client)
{
    // The socket that is emitting disconnected is a child of this Client, so deletion has to wait
    // for the event loop. A second report for the same client finds it unlisted and does nothing.
    if (m_clients.removeOne(client))
        client->deleteLater();
}

void RemoteWebSocketFeed::publishState(const RemoteDeskState &state)
{
    // Saves building the JSON when nobody is connected. Clients still waiting to authenticate
    // count here and are filtered out in send().
    if (m_clients.isEmpty())
        return;
    const QString text = compact(stateMessage(state));
    for (Client *client : std::as_const(m_clients))
        client->send(text);
}

void RemoteWebSocketFeed::publishPosition(const RemotePosition &position)
{
    if (m_clients.isEmpty())
        return;
    QJsonObject message = remotePositionJson(position);
    message.insert(QStringLiteral("type"), QStringLiteral("position"));
    const QString text = compact(message);
    for (Client *client : std::as_const(m_clients))
        client->send(text);
}

/*
 * Serves the desk's remote control over one UDP socket. Each datagram passes a size check,
 * decoding, the token check and parsing, in that order, and the first failure ends it with a log
 * line, a reply or both. Commands then go to the gateway, while subscriptions are kept here as
 * address and port pairs that expire unless renewed. The publish methods send feedback to those
 * subscribers, and the last published state is kept so that a new subscriber can be brought up to
 * date at once.
 */
#include "OscServer.h"

#include "OscApi.h"
#include "OscCodec.h"
#include "RemoteGateway.h"
#include "RemoteLog.h"
#include "RemoteToken.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

QString peerText(const QHostAddress &address, quint16 port)
{
    return QStringLiteral("OSC %1:%2").arg(address.toString()).arg(port);
}

} // namespace

// The gateway is used for every command without a null check, so it must be valid and outlive this
// object. The socket is a child and is deleted along with the server.
OscServer::OscServer(RemoteGateway *gateway, const QByteArray &token, const RemoteTimeouts &timeouts,
                     QObject *parent)
    : QObject(parent), m_gateway(gateway), m_token(token), m_subscriptionMs(timeouts.oscSubscriptionMs),
      m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &OscServer::readDatagrams);
}

// DontShareAddress keeps other sockets from binding the same address and port, so a port already
// in use fails here. `error` is written only on failure.
bool OscServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (!m_socket->bind(address, port, QAbstractSocket::DontShareAddress)) {
        *error = m_socket->errorString();
        return false;
    }
    return true;
}

// After listening on port 0 this gives the port the system chose; before a successful listen() it
// is 0.
quint16 OscServer::port() const
{
    return m_socket->localPort();
}

// Not const, because expired subscriptions are removed first so that they do not count.
int OscServer::subscriberCount()
{
    pruneSubscribers();
    return int(m_subscribers.size());
}

void OscServer::readDatagrams()
{
    // Drains the queue completely: readyRead is not emitted again for datagrams that were left
    // unread.
    while (m_socket->hasPendingDatagrams()) {
        // The size must be taken before the datagram is received, since afterwards it would
        // describe the next one. It is also the only record of the full length once the read is
        // cut.
        const qint64 size = m_socket->pendingDatagramSize();
        // Read at most the limit; a longer datagram is cut and so fails to decode.
        const QNetworkDatagram datagram = m_socket->receiveDatagram(qMin(size, kMaxDatagramBytes + 1));
        if (!datagram.isValid())
            continue;
        const QByteArray data = datagram.data();
        const QHostAddress sender = datagram.senderAddress();
        const quint16 senderPort = quint16(datagram.senderPort());
        // An oversized packet gets a log line at most and no reply. It has already been taken off
        // the queue, so the loop moves on to the next one.
        if (size > kMaxDatagramBytes) {
            if (const qint64 count = m_refusals.take(sender.toString()))
                qCWarning(lcRemote).noquote() << "REMOTE:" << peerText(sender, senderPort) << "packet of"
                                              << size << "bytes refused (at most" << kMaxDatagramBytes
                                              << ")" + RemoteRefusalLog::countText(count);
            continue;
        }
        handleDatagram(data, sender, senderPort);
    }
}

void OscServer::handleDatagram(const QByteArray &datagram, const QHostAddress &sender, quint16 senderPort)
{
    const QString peer = peerText(sender, senderPort);
    // Refusals are logged per address: a client may send each packet from a fresh port.
    const QString refusalKey = sender.toString();
    OscMessage message;
    QString error;
    if (!decodeOscMessage(datagram, &message, &error)) {
        if (const qint64 count = m_refusals.take(refusalKey))
            qCWarning(lcRemote).noquote()
                << "REMOTE:" << peer << "refused:"
                << remoteLogText(error, 2 * kRemoteLogTextChars) + RemoteRefusalLog::countText(count);
        // Without a decoded message there is no address to echo, so the reply carries an empty
        // one.
        replyError(QByteArray(), error, datagram.size(), sender, senderPort);
        return;
    }
    // The token comes before parsing, so a sender without it gets the same answer for every
    // address and learns nothing about which ones exist.
    if (!remoteTokenMatches(oscToken(message), m_token)) {
        if (const qint64 count = m_refusals.take(refusalKey))
            qCWarning(lcRemote).noquote()
                << "REMOTE:" << peer
                << "refused: missing or wrong token" + RemoteRefusalLog::countText(count);
        replyError(message.path, QStringLiteral("unauthorized: the first argument must be the access token"),
                   datagram.size(), sender, senderPort);
        return;
    }
    OscRequest request;
    if (!parseOscRequest(message, &request, &error)) {
        qCDebug(lcRemote).noquote() << "REMOTE:" << peer
                                    << "refused:" << remoteLogText(error, 2 * kRemoteLogTextChars);
        replyError(message.path, error, datagram.size(), sender, senderPort);
        return;
    }
    switch (request.kind) {
    case OscRequest::Kind::Subscribe:
        // Repeating the request renews the subscription; it then gets the same reply and the full
        // state again, just like a first one.
        if (!subscribe(sender, senderPort)) {
            replyError(message.path, QStringLiteral("too many subscribers"), datagram.size(), sender,
                       senderPort);
            return;
        }
        reply(oscOkReply(message.path), sender, senderPort);
        // A new subscriber starts from the full picture.
        if (m_haveState) {
            for (const QByteArray &feedback : oscStateMessages(m_lastState))
                m_socket->writeDatagram(feedback, sender, senderPort);
        }
        return;
    case OscRequest::Kind::Unsubscribe:
        // An unsubscribe from a sender that is not on the list changes nothing and is still
        // answered with ok.
        unsubscribe(sender, senderPort);
        reply(oscOkReply(message.path), sender, senderPort);
        return;
    case OscRequest::Kind::Command:
        break;
    }
    // The parser sees only the message, so the sender is filled in here, before the gateway
    // receives the command.
    request.command.origin = peer;
    const RemoteResult result = m_gateway->execute(request.command);
    if (result.isOk())
        reply(oscOkReply(message.path), sender, senderPort);
    else
        replyError(message.path,
                   QStringLiteral("%1: %2").arg(remoteStatusCode(result.status), result.message),
                   datagram.size(), sender, senderPort);
}

// An empty message means there is nothing that can be sent, for example an error reply that did
// not fit its limit, and is dropped.
void OscServer::reply(const QByteArray &message, const QHostAddress &to, quint16 port)
{
    if (!message.isEmpty())
        m_socket->writeDatagram(message, to, port);
}

// The request's size is the limit for the reply, so an error answer is never longer than the
// datagram that caused it. A very short request may therefore get no answer at all.
void OscServer::replyError(const QByteArray &address, const QString &message, qsizetype requestBytes,
                           const QHostAddress &to, quint16 port)
{
    reply(oscErrorReply(address, message, requestBytes), to, port);
}

// Expired entries go first to free their places, and a known subscriber is looked up before the
// limit is tested, so renewal works even when the list is full.
bool OscServer::subscribe(const QHostAddress &address, quint16 port)
{
    pruneSubscribers();
    for (Subscriber &subscriber : m_subscribers) {
        if (subscriber.address.isEqual(address) && subscriber.port == port) {
            subscriber.expiry.setRemainingTime(m_subscriptionMs);
            return true;
        }
    }
    if (m_subscribers.size() >= kMaxSubscribers)
        return false;
    m_subscribers.append({address, port, QDeadlineTimer(m_subscriptionMs)});
    qCDebug(lcRemote).noquote() << "REMOTE:" << peerText(address, port) << "subscribed";
    return true;
}

void OscServer::unsubscribe(const QHostAddress &address, quint16 port)
{
    // Address and port must both match, so two clients on the same machine are separate
    // subscribers and one cannot end the other's subscription by accident.
    m_subscribers.removeIf([&](const Subscriber &subscriber) {
        return subscriber.address.isEqual(address) && subscriber.port == port;
    });
}

void OscServer::pruneSubscribers()
{
    m_subscribers.removeIf([](const Subscriber &subscriber) { return subscriber.expiry.hasExpired(); });
}

// Expiry is checked here as well as on subscribing, so no timer is needed: an expired entry
// receives nothing and is removed at the next send.
void OscServer::sendToSubscribers(const QList<QByteArray> &messages)
{
    pruneSubscribers();
    for (const Subscriber &subscriber : std::as_const(m_subscribers)) {
        for (const QByteArray &message : messages)
            m_socket->writeDatagram(message, subscriber.address, subscriber.port);
    }
}

void OscServer::publishState(const RemoteDeskState &state)
{
    // Only what OSC feedback carries counts as a change here; other pad edits do not.
    const auto boardName = [](const RemoteDeskState &s) {
        return s.currentBoard >= 0 && s.currentBoard < s.boards.size() ? s.boards.at(s.currentBoard).name
                                                                       : QString();
    };
    // The first state always counts as changed. The board's name is compared as well as its index,
    // because renaming the current board changes the feedback while the index stays the same.
    const bool changed = !m_haveState || state.onAir != m_lastState.onAir ||
                         state.locks != m_lastState.locks || state.currentBoard != m_lastState.currentBoard ||
                         state.preview != m_lastState.preview || boardName(state) != boardName(m_lastState);
    // Stored even when nothing is sent, because the next subscriber is given this copy and the
    // next call compares against it.
    m_lastState = state;
    m_haveState = true;
    if (changed)
        sendToSubscribers(oscStateMessages(state));
}

// Unlike the state, a position is neither compared nor kept: each call sends one message, and a
// new subscriber waits for the next one.
void OscServer::publishPosition(const RemotePosition &position)
{
    sendToSubscribers({oscPositionMessage(position)});
}

#pragma once
// The desk's OSC front end: one UDP socket bound to the chosen address, requests decoded with
// liblo, commands passed to the desk through the gateway, feedback to subscribers.
//
// Every request must carry the token. Replies (an "/kvp/ok" or "/kvp/error") are never larger
// than the request they answer, so a forged sender address cannot turn the desk into an
// amplifier. State feedback goes only to subscribers that sent the token: at most
// kMaxSubscribers, each forgotten the subscription time-out after its last "/kvp/subscribe".
//
// Thread: the network thread that owns it. It never touches the desk but through the gateway.

#include "RemoteRefusalLog.h"
#include "RemoteSettings.h"
#include "RemoteTypes.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>

class QUdpSocket;
class RemoteGateway;
struct OscMessage;

class OscServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxSubscribers = 8;
    static constexpr qint64 kMaxDatagramBytes = 8 * 1024;

    OscServer(RemoteGateway *gateway, const QByteArray &token, const RemoteTimeouts &timeouts,
              QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;
    int subscriberCount();

public slots:
    void publishState(const RemoteDeskState &state);
    void publishPosition(const RemotePosition &position);

private:
    struct Subscriber
    {
        QHostAddress address;
        quint16 port = 0;
        QDeadlineTimer expiry;
    };

    void readDatagrams();
    void handleDatagram(const QByteArray &datagram, const QHostAddress &sender, quint16 senderPort);
    void reply(const QByteArray &message, const QHostAddress &to, quint16 port);
    void replyError(const QByteArray &address, const QString &message, qsizetype requestBytes,
                    const QHostAddress &to, quint16 port);
    bool subscribe(const QHostAddress &address, quint16 port);
    void unsubscribe(const QHostAddress &address, quint16 port);
    void pruneSubscribers();
    void sendToSubscribers(const QList<QByteArray> &messages);

    RemoteGateway *m_gateway;
    QByteArray m_token;
    qint64 m_subscriptionMs;
    QUdpSocket *m_socket;
    QList<Subscriber> m_subscribers;
    RemoteRefusalLog m_refusals;
    RemoteDeskState m_lastState;
    bool m_haveState = false;
};

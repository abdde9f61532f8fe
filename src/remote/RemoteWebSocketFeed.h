#pragma once
// The WebSocket feed: state pushed to every client that has sent the token. A client's first
// message must be {"token": "..."}; until then it receives nothing, and anything else closes
// it, as does waiting longer than kTokenMs. Messages are limited to kMaxMessageBytes; a client
// that sends nothing and answers no ping for kIdleMs is closed.
//
// Thread: the network thread that owns it. It takes state only from the gateway and from the
// pushes it is given.

#include "RemoteRefusalLog.h"
#include "RemoteTypes.h"

#include <QList>
#include <QObject>

#include <memory>

class QWebSocket;
class RemoteGateway;

class RemoteWebSocketFeed : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;
    static constexpr int kIdleMs = 30 * 1000;
    static constexpr int kPingMs = 10 * 1000;
    // A client must send the token this soon after the handshake, pings or not.
    static constexpr int kTokenMs = 10 * 1000;

    RemoteWebSocketFeed(RemoteGateway *gateway, const QByteArray &token, QObject *parent = nullptr);
    ~RemoteWebSocketFeed() override;

    // Takes over a connection fresh from its handshake.
    void addConnection(std::unique_ptr<QWebSocket> socket);
    int clientCount() const { return int(m_clients.size()); }
    int authenticatedCount() const;

public slots:
    void publishState(const RemoteDeskState &state);
    void publishPosition(const RemotePosition &position);

private:
    class Client;
    void removeClient(Client *client);

    RemoteGateway *m_gateway;
    QByteArray m_token;
    QList<Client *> m_clients;
    RemoteRefusalLog m_refusals;
};

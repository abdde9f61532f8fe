#pragma once
// The WebSocket feed: state pushed to every client that has sent the token. A client's first
// message must be {"token": "..."}; until then it receives nothing, and anything else closes
// it, as does waiting longer than the token time-out. Messages are limited to kMaxMessageBytes;
// a client that sends nothing and answers no ping for the idle time-out is closed.
//
// Thread: the network thread that owns it. It takes state only from the gateway and from the
// pushes it is given.

#include "RemoteRefusalLog.h"
#include "RemoteSettings.h"
#include "RemoteTypes.h"

#include <QHostAddress>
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

    RemoteWebSocketFeed(RemoteGateway *gateway, const QByteArray &token, const RemoteTimeouts &timeouts,
                        QObject *parent = nullptr);
    ~RemoteWebSocketFeed() override;

    // Takes over a connection fresh from its handshake.
    void addConnection(std::unique_ptr<QWebSocket> socket);
    int clientCount() const { return int(m_clients.size()); }
    int authenticatedCount() const;

signals:
    // A client sent the right token (its address and port, as the listening socket saw them).
    void clientAuthenticated(const QHostAddress &address, quint16 port);

public slots:
    void publishState(const RemoteDeskState &state);
    void publishPosition(const RemotePosition &position);

private:
    class Client;
    void removeClient(Client *client);

    RemoteGateway *m_gateway;
    QByteArray m_token;
    RemoteTimeouts m_timeouts;
    QList<Client *> m_clients;
    RemoteRefusalLog m_refusals;
};

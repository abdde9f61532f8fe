#pragma once
// The listening socket under the HTTP server, with the bounds Qt HttpServer 6.4 does not keep:
// at most kMaxConnections at once, idle connections closed after the HTTP idle time-out, request heads of at
// most kMaxHeadBytes, and bodies over kMaxBodyBytes (or of unknown length) refused with 413 or
// 411 as soon as the head announcing them is complete, before any of the body is read.
// A WebSocket upgrade is checked here too (path, Host, Origin), since the HTTP server hands
// upgrades on without asking its request handler.
//
// Each connection's bytes are looked at (peeked) before the HTTP server reads them: this
// object's read handler is connected first, and a refused connection is drained and closed
// before the HTTP server's handler runs.
//
// Thread: the network thread that owns it.

#include "RemoteHttpRules.h"
#include "RemoteSettings.h"

#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

class RemoteTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 16;
    static constexpr qsizetype kMaxHeadBytes = 8 * 1024;
    static constexpr qint64 kMaxBodyBytes = 8 * 1024;
    static constexpr char kWebSocketPath[] = "/api/ws";

    explicit RemoteTcpServer(const RemoteTimeouts &timeouts, QObject *parent = nullptr);

    // The endpoint the Host header must name; set after listen().
    void setEndpoint(const RemoteHttpEndpoint &endpoint) { m_endpoint = endpoint; }
    int connectionCount();
    // Call once right after binding the HTTP server to this one: each connection's
    // after-read handler must be connected after the HTTP server's own read handler.
    void followServerReads();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    class Guard;
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QPointer<QObject> guard;
        bool followed = false;
    };
    QList<Connection> m_connections;
    RemoteHttpEndpoint m_endpoint;
    RemoteTimeouts m_timeouts;
};

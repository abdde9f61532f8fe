#pragma once
// The listening socket under the HTTP server, with the bounds Qt HttpServer 6.4 does not keep:
// at most kMaxConnections at once and kMaxConnectionsPerPeer from one peer address, a request
// that must arrive whole within the request time-out of its first byte (of the connection's
// start for the first request), idle connections closed after the HTTP idle time-out, request
// heads of at most kMaxHeadBytes with every line ended by CR LF, and bodies over kMaxBodyBytes
// (or of unknown length) refused with 413 or 411 as soon as the head announcing them is
// complete, before any of the body is read. A WebSocket upgrade is checked here too (path,
// Host, Origin), since the HTTP server hands upgrades on without asking its request handler.
//
// A WebSocket client that has sent the token (trustConnection) no longer counts against the
// limits: the web remote open in several tabs of the desk's own machine shuts out no one.
//
// When a peer or the whole server is at its limit, a connection that is between requests (kept
// alive, doing nothing) is closed to make room; only when every connection is busy is the new
// one refused with 503. A peer holding its own connections half-open thus shuts out no one else.
//
// Each connection's bytes are looked at (peeked) before the HTTP server reads them: this
// object's read handler is connected first, and a refused connection is drained and closed
// before the HTTP server's handler runs. The HTTP server answers only the requests this object
// let through (takeRequest), and ends a connection whose client asked for it (closeAfterAnswer).
//
// Thread: the network thread that owns it.

#include "RemoteHttpRules.h"
#include "RemoteRefusalLog.h"
#include "RemoteSettings.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

class RemoteTcpServer : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 16;
    static constexpr int kMaxConnectionsPerPeer = 4;
    static constexpr qsizetype kMaxHeadBytes = 8 * 1024;
    static constexpr qint64 kMaxBodyBytes = 8 * 1024;
    static constexpr char kWebSocketPath[] = "/api/ws";

    explicit RemoteTcpServer(const RemoteTimeouts &timeouts, QObject *parent = nullptr);
    ~RemoteTcpServer() override;

    // The endpoint the Host header must name; set after listen().
    void setEndpoint(const RemoteHttpEndpoint &endpoint) { m_endpoint = endpoint; }
    int connectionCount();
    // Call once right after binding the HTTP server to this one: each connection's
    // after-read handler must be connected after the HTTP server's own read handler.
    void followServerReads();

    // The HTTP server calls this for each request it is about to answer, in order. False: no
    // such request was let through on this connection, and it must not be answered. Else
    // *closeAfter says whether the client wants the connection closed after the answer
    // ("Connection: close", HTTP/1.0).
    bool takeRequest(QTcpSocket *socket, bool *closeAfter);
    // Ends the connection once what was written to it has been sent.
    void closeAfterAnswer(QTcpSocket *socket);

    RemoteRefusalLog &refusals() { return m_refusals; }

public slots:
    // The connection from `peer`:`port` has proved it holds the token.
    void trustConnection(const QHostAddress &peer, quint16 port);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    class Guard;
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QPointer<QObject> guard;
        QHostAddress peer;
        quint16 peerPort = 0;
        bool followed = false;
        bool trusted = false;
    };
    Guard *guardOf(QTcpSocket *socket) const;
    // Closes the longest-known connection between requests among those `matches` accepts.
    template <typename Matches> bool closeOneIdle(Matches matches);

    QList<Connection> m_connections;
    RemoteHttpEndpoint m_endpoint;
    RemoteTimeouts m_timeouts;
    RemoteRefusalLog m_refusals;
};

#pragma once
// The desk's HTTP front end: the REST API, the WebSocket feed at /api/ws and the web remote
// page, on Qt HttpServer bound to a RemoteTcpServer of its own on the chosen address.
//
// Every /api request needs "Authorization: Bearer <token>" and passes the cross-site rules
// (RemoteHttpRules); POSTs need a JSON content type. The page's own files (/, /remote.js,
// /remote.css) are served without the token, since a browser cannot send one when it opens a
// page; they hold no state and the page takes the token from its URL fragment.
//
// Thread: the network thread that owns it. It never touches the desk but through the gateway.

#include "RemoteHttpRules.h"
#include "RemoteRefusalLog.h"
#include "RemoteSettings.h"
#include "RemoteTypes.h"

#include <QAbstractHttpServer>

class QHttpServerResponder;
class RemoteGateway;
class RemoteTcpServer;
class RemoteWebSocketFeed;

class RemoteHttpServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    RemoteHttpServer(RemoteGateway *gateway, const QByteArray &token, const RemoteTimeouts &timeouts,
                     QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;
    RemoteWebSocketFeed *feed() const { return m_feed; }
    RemoteTcpServer *tcpServer() const { return m_tcpServer; }

public slots:
    void publishState(const RemoteDeskState &state);
    void publishPosition(const RemotePosition &position);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void answer(const QHttpServerRequest &request, QHttpServerResponder &responder);
    void handleApi(const QHttpServerRequest &request, QHttpServerResponder &responder, const QString &path);
    bool servePage(const QHttpServerRequest &request, QHttpServerResponder &responder, const QString &path);

    RemoteGateway *m_gateway;
    QByteArray m_token;
    RemoteTimeouts m_timeouts;
    RemoteTcpServer *m_tcpServer = nullptr;
    RemoteWebSocketFeed *m_feed;
    RemoteHttpEndpoint m_endpoint;
    RemoteRefusalLog m_refusals;
};

/*
 * Answers the page, the REST commands and the WebSocket upgrade on one port. A request passes
 * handleRequest(), which matches it with the listening socket's own checks, then answer(), which
 * tests Host and Origin and splits API paths from pages. API calls must then show the token before
 * the gateway is asked for the state or given a command. Published states and positions go
 * straight to the WebSocket feed. listen() must succeed first, since requests are judged against
 * the endpoint it records.
 */
#include "RemoteHttpServer.h"

#include "RemoteGateway.h"
#include "RemoteHttpApi.h"
#include "RemoteJson.h"
#include "RemoteLog.h"
#include "RemoteTcpServer.h"
#include "RemoteToken.h"
#include "RemoteWebSocketFeed.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>

namespace {

using Status = QHttpServerResponder::StatusCode;

// Maps the desk's outcome to HTTP: a command the desk cannot carry out in its present state is
// 409, a desk that gives no answer is 503. The 500 after the switch covers a value outside the
// enumeration.
Status statusOf(RemoteStatus status)
{
    switch (status) {
    case RemoteStatus::Ok:
        return Status::Ok;
    case RemoteStatus::BadRequest:
        return Status::BadRequest;
    case RemoteStatus::NotFound:
        return Status::NotFound;
    case RemoteStatus::Refused:
        return Status::Conflict;
    case RemoteStatus::Unavailable:
        return Status::ServiceUnavailable;
    }
    return Status::InternalServerError;
}

// The responder writes straight to the connection, so status, headers and body must come in this
// order. "no-store" keeps desk states out of caches, and "nosniff" holds browsers to the declared
// type.
void respond(QHttpServerResponder &responder, Status status, const QByteArray &contentType,
             const QByteArray &body, const QList<std::pair<QByteArray, QByteArray>> &extraHeaders = {})
{
    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", contentType);
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    for (const auto &header : extraHeaders)
        responder.writeHeader(header.first, header.second);
    responder.writeBody(body);
}

void respondJson(QHttpServerResponder &responder, Status status, const QJsonObject &object,
                 const QList<std::pair<QByteArray, QByteArray>> &extraHeaders = {})
{
    respond(responder, status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact),
            extraHeaders);
}

void respondError(QHttpServerResponder &responder, Status status, const QString &code, const QString &message,
                  const QList<std::pair<QByteArray, QByteArray>> &extraHeaders = {})
{
    respondJson(responder, status, remoteErrorJson(code, message), extraHeaders);
}

// Ties one exact request path to a resource built into the program and the content type it is sent
// with.
struct PageFile
{
    const char *path;
    const char *resource;
    const char *contentType;
};

// A request path is only compared with this table and never turned into a file name, so nothing
// but these entries can be read through it. A new page file needs a row here.
constexpr PageFile kPageFiles[] = {
    {"/", ":/remote/index.html", "text/html; charset=utf-8"},
    {"/remote.js", ":/remote/remote.js", "text/javascript; charset=utf-8"},
    {"/remote.css", ":/remote/remote.css", "text/css; charset=utf-8"},
};

} // namespace

RemoteHttpServer::RemoteHttpServer(RemoteGateway *gateway, const QByteArray &token,
                                   const RemoteTimeouts &timeouts, QObject *parent)
    : QAbstractHttpServer(parent), m_gateway(gateway), m_token(token), m_timeouts(timeouts),
      m_feed(new RemoteWebSocketFeed(gateway, token, timeouts, this))
{
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time;
        // one left behind would sit until the next client connects.
        while (hasPendingWebSocketConnections())
            m_feed->addConnection(nextPendingWebSocketConnection());
    });
}

// On failure *error holds the socket's reason, the new socket is deleted, and the endpoint and
// m_tcpServer keep their earlier values.
bool RemoteHttpServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    auto *server = new RemoteTcpServer(m_timeouts, this);
    if (!server->listen(address, port)) {
        *error = server->errorString();
        delete server;
        return false;
    }
    // The port is read back from the socket: when port 0 is asked for, the system picks one, and
    // the Host check needs the real number.
    m_endpoint = {address, server->serverPort()};
    // The socket learns its endpoint before bind() attaches it to the HTTP server, so the address
    // and port are known to it by the time requests are read.
    server->setEndpoint(m_endpoint);
    bind(server);
    server->followServerReads();
    connect(m_feed, &RemoteWebSocketFeed::clientAuthenticated, server, &RemoteTcpServer::trustConnection);
    m_tcpServer = server;
    return true;
}

// Zero means that listen() has not succeeded yet.
quint16 RemoteHttpServer::port() const
{
    return m_tcpServer ? m_tcpServer->serverPort() : 0;
}

void RemoteHttpServer::publishState(const RemoteDeskState &state)
{
    m_feed->publishState(state);
}

void RemoteHttpServer::publishPosition(const RemotePosition &position)
{
    m_feed->publishPosition(position);
}

// For an upgrade the return value says whether the connection may become a WebSocket. For other
// requests true means dealt with, and false would pass the request on to missingHandler().
bool RemoteHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The server asks before it hands an upgrade to its WebSocket layer; the listening socket
    // has already checked this one (path, Host, Origin), and the token comes as its first message.
    if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
        return request.url().path() == QLatin1String(RemoteTcpServer::kWebSocketPath);
    // Only what the listening socket's checks let through is answered: a request its reading of
    // the stream did not find is one the checks never saw.
    bool closeAfter = false;
    // A request that takeRequest() does not recognise gets no answer at all; returning false
    // instead would have missingHandler() write one.
    if (!m_tcpServer || !m_tcpServer->takeRequest(socket, &closeAfter))
        return true;
    {
        // The inner block ends the responder's life before closeAfterAnswer() is given the same
        // socket, so the answer is written by then.
        QHttpServerResponder responder = makeResponder(request, socket);
        answer(request, responder);
    }
    if (closeAfter)
        m_tcpServer->closeAfterAnswer(socket);
    return true;
}

// Host is tested before Origin because the Origin rule only compares the two headers: a foreign
// Host with a matching Origin would pass it. Each refusal writes its answer and returns, so
// exactly one response leaves this method.
void RemoteHttpServer::answer(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    const QByteArray host = request.value("Host");
    const QString peer = request.remoteAddress().toString();
    if (!remoteHostAllowed(host, m_endpoint)) {
        // The key joins the reason and the peer, so a bad Host and a bad token from one address
        // are separate entries. A zero count writes no log line, but the client is still answered.
        if (const qint64 count = m_refusals.take(QStringLiteral("host ") + peer))
            qCWarning(lcRemote).noquote() << "REMOTE: HTTP" << peer
                                          << "refused: Host \"" + remoteLogText(host) +
                                                 "\" is not this desk" + RemoteRefusalLog::countText(count);
        respondError(responder, Status::Forbidden, QStringLiteral("forbidden"),
                     QStringLiteral("the Host header must name this desk's address and port"));
        return;
    }
    if (!remoteOriginAllowed(request.value("Origin"), host)) {
        if (const qint64 count = m_refusals.take(QStringLiteral("origin ") + peer))
            qCWarning(lcRemote).noquote()
                << "REMOTE: HTTP" << peer
                << "refused: foreign Origin \"" + remoteLogText(request.value("Origin")) + '"' +
                       RemoteRefusalLog::countText(count);
        respondError(responder, Status::Forbidden, QStringLiteral("forbidden"),
                     QStringLiteral("cross-site requests are refused"));
        return;
    }
    const QString path = request.url().path();
    if (path.startsWith(QLatin1String("/api/"))) {
        handleApi(request, responder, path);
        return;
    }
    // servePage() returns false only when it has written nothing, which leaves this 404 as the
    // sole answer.
    if (!servePage(request, responder, path))
        respondError(responder, Status::NotFound, QStringLiteral("not_found"),
                     QStringLiteral("no such page"));
}

// Gives requests that handleRequest() declines a JSON 404, in the same form as the other errors.
void RemoteHttpServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    respondError(responder, Status::NotFound, QStringLiteral("not_found"),
                 QStringLiteral("no such resource"));
}

// True means an answer was sent, be it the page or an error; false means the path is not in the
// table.
bool RemoteHttpServer::servePage(const QHttpServerRequest &request, QHttpServerResponder &responder,
                                 const QString &path)
{
    for (const PageFile &file : kPageFiles) {
        if (path != QLatin1String(file.path))
            continue;
        // Only GET is served, so HEAD is refused as well. A 405 answer has to list the permitted
        // methods in Allow.
        if (request.method() != QHttpServerRequest::Method::Get) {
            respondError(responder, Status::MethodNotAllowed, QStringLiteral("method_not_allowed"),
                         QStringLiteral("pages are read with GET"), {{"Allow", "GET"}});
            return true;
        }
        QFile resource(QLatin1String(file.resource));
        if (!resource.open(QIODevice::ReadOnly)) {
            respondError(responder, Status::InternalServerError, QStringLiteral("internal"),
                         QStringLiteral("the page is missing from this build"));
            return true;
        }
        // The policy is built for each answer, so a server bound to all addresses names those the
        // machine has at that moment.
        respond(responder, Status::Ok, file.contentType, resource.readAll(),
                {{"Content-Security-Policy", remoteContentSecurityPolicy(m_endpoint)},
                 {"X-Frame-Options", "DENY"},
                 {"Referrer-Policy", "no-referrer"}});
        return true;
    }
    return false;
}

// The token comes before everything else: without it even an unknown path under /api/ gives 401,
// not 404. After that the order is state, WebSocket path, method, content type, body, command.
void RemoteHttpServer::handleApi(const QHttpServerRequest &request, QHttpServerResponder &responder,
                                 const QString &path)
{
    const QString peer = request.remoteAddress().toString();
    if (!remoteTokenMatches(remoteBearerToken(request.value("Authorization")), m_token)) {
        if (const qint64 count = m_refusals.take(QStringLiteral("token ") + peer))
            qCWarning(lcRemote).noquote()
                << "REMOTE: HTTP" << peer
                << "refused: missing or wrong token" + RemoteRefusalLog::countText(count);
        respondError(responder, Status::Unauthorized, QStringLiteral("unauthorized"),
                     QStringLiteral("send the access token as \"Authorization: Bearer <token>\""),
                     {{"WWW-Authenticate", "Bearer"}});
        return;
    }
    const QHttpServerRequest::Method method = request.method();
    if (path == QLatin1String("/api/state")) {
        if (method != QHttpServerRequest::Method::Get) {
            respondError(responder, Status::MethodNotAllowed, QStringLiteral("method_not_allowed"),
                         QStringLiteral("the state is read with GET"), {{"Allow", "GET"}});
            return;
        }
        // This blocks the calling thread until the desk answers or the gateway's default of 2000
        // ms has passed. It must therefore not run on the command layer's own thread, where the
        // gateway refuses the call.
        const std::optional<RemoteDeskState> state = m_gateway->state();
        if (!state) {
            respondError(responder, Status::ServiceUnavailable, QStringLiteral("unavailable"),
                         QStringLiteral("the desk did not answer in time"));
            return;
        }
        respondJson(responder, Status::Ok, remoteStateJson(*state));
        return;
    }
    // A real upgrade has already left through handleRequest(), so what arrives here is an ordinary
    // request for the WebSocket path.
    if (path == QLatin1String("/api/ws")) {
        respondError(responder, Status::UpgradeRequired, QStringLiteral("upgrade_required"),
                     QStringLiteral("open /api/ws as a WebSocket"));
        return;
    }
    // The method is judged before the command name, so a GET for an unknown command gives 405
    // rather than 404.
    if (method != QHttpServerRequest::Method::Post) {
        respondError(responder, Status::MethodNotAllowed, QStringLiteral("method_not_allowed"),
                     QStringLiteral("commands are sent with POST"), {{"Allow", "POST"}});
        return;
    }
    // This holds for commands without members too: a POST to /api/stop needs the JSON content type
    // even when its body is empty.
    if (!remoteIsJsonContentType(request.value("Content-Type"))) {
        respondError(responder, Status::UnsupportedMediaType, QStringLiteral("unsupported_media_type"),
                     QStringLiteral("commands are sent as application/json"));
        return;
    }
    QJsonObject body;
    const QByteArray bytes = request.body();
    // An empty or blank body counts as an empty object. That is enough for "stop", while
    // "pad/trigger" then fails on its missing "board".
    if (!bytes.trimmed().isEmpty()) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
        // Valid JSON is not sufficient: an array such as [1] parses without error but has no
        // members to read.
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            qCDebug(lcRemote).noquote()
                << "REMOTE: HTTP" << peer << remoteLogText(path) << "refused: the body is no JSON object";
            respondError(responder, Status::BadRequest, QStringLiteral("bad_request"),
                         QStringLiteral("the body must be a JSON object"));
            return;
        }
        body = document.object();
    }
    RemoteCommand command;
    const RemoteResult parsed = parseHttpCommand(path, body, &command);
    // A command that fails to parse never reaches the gateway. Its status becomes 404 for an
    // unknown name or 400 for unfit members.
    if (!parsed.isOk()) {
        qCDebug(lcRemote).noquote() << "REMOTE: HTTP" << peer << remoteLogText(path)
                                    << "refused:" << remoteLogText(parsed.message, 2 * kRemoteLogTextChars);
        respondJson(responder, statusOf(parsed.status), remoteResultJson(parsed));
        return;
    }
    // The origin is made from the connection's address, not from the body, and appears in the log
    // line that RemoteCommandLayer::execute() writes.
    command.origin = QStringLiteral("HTTP %1").arg(peer);
    // Waits like the state query. A pad without media comes back as Refused and is sent as 409,
    // and a desk that is not ready as 503.
    const RemoteResult result = m_gateway->execute(command);
    respondJson(responder, statusOf(result.status), remoteResultJson(result));
}

#pragma once
// The cross-site rules of the HTTP front end, as plain functions of the request's headers.
// A browser sends these headers on its own, and a page from elsewhere cannot forge them: a
// request for another host name (DNS rebinding), from another origin, or a POST a form could
// send (not application/json) is refused before anything else looks at it.

#include <QByteArray>
#include <QHostAddress>

struct RemoteHttpEndpoint
{
    QHostAddress address; // what the server is bound to (may be an "any" address)
    quint16 port = 0;
};

// The Host header names the endpoint: an address literal the server listens on (any local
// address when it listens on all of them), or "localhost" when it listens on loopback, and
// the server's port. Anything else, an absent header included, is refused.
bool remoteHostAllowed(const QByteArray &host, const RemoteHttpEndpoint &endpoint);
// No Origin (a client that is not a browser) or "http://" followed by the request's own Host.
bool remoteOriginAllowed(const QByteArray &origin, const QByteArray &host);
// "application/json", optionally with parameters ("; charset=utf-8").
bool remoteIsJsonContentType(const QByteArray &contentType);
// The token of an "Authorization: Bearer <token>" header, else empty.
QByteArray remoteBearerToken(const QByteArray &authorization);
// The page's Content-Security-Policy. Its WebSocket sources are the names the Host rule admits
// for the endpoint, made from the endpoint alone: a request's own Host never goes into it.
QByteArray remoteContentSecurityPolicy(const RemoteHttpEndpoint &endpoint);

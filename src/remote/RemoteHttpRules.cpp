/*
 * Decides from header values alone whether a request may go further, and builds the page policy
 * from the same endpoint. The Host check splits the header into name and port and compares both
 * with what the server is bound to. The Origin check only compares with Host, so it means
 * something only after Host itself has been accepted.
 */
#include "RemoteHttpRules.h"

#include <QNetworkInterface>

namespace {

bool splitHost(const QByteArray &host, QByteArray *name, quint16 *port)
{
    QByteArray text = host.trimmed();
    if (text.isEmpty())
        return false;
    qsizetype colon = -1;
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close < 0)
            return false;
        *name = text.mid(1, close - 1);
        if (close + 1 < text.size()) {
            if (text.at(close + 1) != ':')
                return false;
            colon = close + 1;
        }
    } else {
        // An IPv6 literal without brackets, such as "::1", still has a colon left in its name
        // after the split and is refused as ambiguous.
        colon = text.lastIndexOf(':');
        *name = colon >= 0 ? text.left(colon) : text;
        if (name->contains(':'))
            return false;
    }
    // Clients leave the port out of Host when it is HTTP's default, so an absent port counts as 80
    // and matches only a server on that port.
    if (colon < 0) {
        *port = 80;
        return true;
    }
    bool ok = false;
    const uint value = text.mid(colon + 1).toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

bool isAnyAddress(const QHostAddress &address)
{
    return address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
           address == QHostAddress::AnyIPv6;
}

} // namespace

bool remoteHostAllowed(const QByteArray &host, const RemoteHttpEndpoint &endpoint)
{
    QByteArray name;
    quint16 port = 0;
    if (!splitHost(host, &name, &port) || port != endpoint.port)
        return false;
    if (name.compare("localhost", Qt::CaseInsensitive) == 0)
        return endpoint.address.isLoopback() || isAnyAddress(endpoint.address);
    const QHostAddress literal(QString::fromLatin1(name));
    if (literal.isNull())
        return false; // host names other than localhost are what DNS rebinding uses
    // The addresses are read at each call, so one gained or lost while the server runs counts from
    // the next request.
    if (isAnyAddress(endpoint.address)) {
        const QList<QHostAddress> local = QNetworkInterface::allAddresses();
        for (const QHostAddress &address : local) {
            if (address.isEqual(literal, QHostAddress::ConvertV4MappedToIPv4))
                return true;
        }
        return false;
    }
    return literal.isEqual(endpoint.address, QHostAddress::ConvertV4MappedToIPv4);
}

bool remoteOriginAllowed(const QByteArray &origin, const QByteArray &host)
{
    if (origin.isEmpty())
        return true;
    return origin.compare("http://" + host.trimmed(), Qt::CaseInsensitive) == 0;
}

bool remoteIsJsonContentType(const QByteArray &contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    const QByteArray type = (semicolon >= 0 ? contentType.left(semicolon) : contentType).trimmed();
    return type.compare("application/json", Qt::CaseInsensitive) == 0;
}

QByteArray remoteBearerToken(const QByteArray &authorization)
{
    const QByteArray text = authorization.trimmed();
    // The prefix is seven characters with its space. A bare "Bearer" is six after trimming and
    // yields an empty token.
    if (text.size() < 7 || text.left(7).compare("Bearer ", Qt::CaseInsensitive) != 0)
        return {};
    return text.mid(7).trimmed();
}

QByteArray remoteContentSecurityPolicy(const RemoteHttpEndpoint &endpoint)
{
    const QByteArray port = ':' + QByteArray::number(endpoint.port);
    QList<QHostAddress> addresses;
    if (isAnyAddress(endpoint.address))
        addresses = QNetworkInterface::allAddresses();
    else
        addresses = {endpoint.address};
    QByteArray sources;
    bool loopback = false;
    for (const QHostAddress &address : std::as_const(addresses)) {
        if (!address.scopeId().isEmpty())
            continue; // a scoped address cannot be written in a policy
        // An IPv4-mapped address is written in plain IPv4 form, without the brackets that IPv6
        // needs in a URL.
        bool isV4 = false;
        const QHostAddress plain(address.toIPv4Address(&isV4));
        const QHostAddress &named = isV4 ? plain : address;
        const QByteArray text = named.toString().toLatin1();
        sources += named.protocol() == QAbstractSocket::IPv6Protocol ? " ws://[" + text + ']' + port
                                                                     : " ws://" + text + port;
        loopback = loopback || named.isLoopback();
    }
    if (loopback)
        sources += " ws://localhost" + port;
    return "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'" +
           sources + "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

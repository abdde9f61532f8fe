/*
 * Creates the OSC and HTTP front ends that the settings turn on, reports how each fared, and hands
 * them the desk's updates. The two are independent: if one cannot listen, its error goes into the
 * status and the other still runs. QPointers hold them and clear themselves when the object is
 * deleted, so publishing after a failure or a stop does nothing.
 */
#include "RemoteNetwork.h"

#include "OscServer.h"
#include "RemoteHttpServer.h"
#include "RemoteLog.h"

#include <QHostAddress>

// Only stores its arguments. The front ends wait for start(), because a QObject belongs to the
// thread that creates it and must share its parent's thread.
RemoteNetwork::RemoteNetwork(RemoteGateway *gateway, const RemoteSettings &settings)
    : m_gateway(gateway), m_settings(settings)
{
}

RemoteNetworkStatus RemoteNetwork::start()
{
    RemoteNetworkStatus status;
    status.address = m_settings.address;
    status.oscEnabled = m_settings.oscEnabled;
    status.httpEnabled = m_settings.httpEnabled;
    const QHostAddress address(m_settings.address);
    const QByteArray token = m_settings.token.toUtf8();
    if (m_settings.oscEnabled) {
        m_osc = new OscServer(m_gateway, token, m_settings.timeouts, this);
        if (m_osc->listen(address, m_settings.oscPort, &status.oscError)) {
            status.oscListening = true;
            // Asks the server for its port rather than copying the setting, so the status shows
            // what the server itself reports.
            status.oscPort = m_osc->port();
            qCDebug(lcRemote).noquote() << "REMOTE: OSC listening on" << address.toString() << status.oscPort;
        } else {
            qCWarning(lcRemote).noquote() << "REMOTE: OSC could not listen on" << address.toString()
                                          << m_settings.oscPort << ":" << status.oscError;
            // Deleting also clears the QPointer, so publishState() and publishPosition() skip this
            // front end.
            delete m_osc;
        }
    }
    if (m_settings.httpEnabled) {
        m_http = new RemoteHttpServer(m_gateway, token, m_settings.timeouts, this);
        if (m_http->listen(address, m_settings.httpPort, &status.httpError)) {
            status.httpListening = true;
            status.httpPort = m_http->port();
            qCDebug(lcRemote).noquote()
                << "REMOTE: HTTP listening on" << address.toString() << status.httpPort;
        } else {
            qCWarning(lcRemote).noquote() << "REMOTE: HTTP could not listen on" << address.toString()
                                          << m_settings.httpPort << ":" << status.httpError;
            delete m_http;
        }
    }
    return status;
}

void RemoteNetwork::stop()
{
    delete m_osc;
    delete m_http;
}

void RemoteNetwork::publishState(const RemoteDeskState &state)
{
    if (m_osc)
        m_osc->publishState(state);
    if (m_http)
        m_http->publishState(state);
}

void RemoteNetwork::publishPosition(const RemotePosition &position)
{
    if (m_osc)
        m_osc->publishPosition(position);
    if (m_http)
        m_http->publishPosition(position);
}

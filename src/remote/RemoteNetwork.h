#pragma once
// The network side of the remote control: the OSC and HTTP front ends, created, run and
// destroyed on the network thread RemoteService gives it.
//
// Thread: everything here runs on that network thread; the GUI thread only invokes start() and
// stop() as blocking queued calls after closing the gateway, and pushes state by queued signals.

#include "OscServer.h"
#include "RemoteHttpServer.h"
#include "RemoteSettings.h"
#include "RemoteTypes.h"

#include <QObject>
#include <QPointer>

class RemoteGateway;

struct RemoteNetworkStatus
{
    QString address;
    bool oscEnabled = false;
    bool oscListening = false;
    quint16 oscPort = 0;
    QString oscError;
    bool httpEnabled = false;
    bool httpListening = false;
    quint16 httpPort = 0;
    QString httpError;
};
Q_DECLARE_METATYPE(RemoteNetworkStatus)

class RemoteNetwork : public QObject
{
    Q_OBJECT
public:
    RemoteNetwork(RemoteGateway *gateway, const RemoteSettings &settings);

    RemoteNetworkStatus start();
    void stop();

    // For tests and benchmarks, on the network thread only.
    OscServer *oscServer() const { return m_osc; }
    RemoteHttpServer *httpServer() const { return m_http; }

public slots:
    void publishState(const RemoteDeskState &state);
    void publishPosition(const RemotePosition &position);

private:
    RemoteGateway *m_gateway;
    RemoteSettings m_settings;
    QPointer<OscServer> m_osc;
    QPointer<RemoteHttpServer> m_http;
};

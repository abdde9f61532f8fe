#pragma once
// The remote control as the desk holds it: the command layer on the GUI thread, and, while OSC
// or HTTP is turned on, a network thread running the front ends. The desk creates one, gives
// it its RemoteDesk, and applies the operator's settings to it.
//
// Thread: GUI thread. apply() and stop() wait for the network thread to start or end; they
// never wait for a remote client.

#include "RemoteNetwork.h"
#include "RemoteSettings.h"

#include <QObject>

#include <functional>
#include <memory>

class QThread;
class RemoteCommandLayer;
class RemoteDesk;
class RemoteGateway;

class RemoteService : public QObject
{
    Q_OBJECT
public:
    explicit RemoteService(RemoteDesk *desk, QObject *parent = nullptr);
    ~RemoteService() override;

    // Stops what runs, then starts what `settings` turns on (a missing token is made and
    // stored first). Returns and keeps what came of it.
    RemoteNetworkStatus apply(const RemoteSettings &settings);
    void stop();
    RemoteNetworkStatus status() const { return m_status; }
    RemoteSettings settings() const { return m_settings; }
    RemoteCommandLayer *commandLayer() const { return m_layer; }

    // For tests and benchmarks: runs `job` on the network thread with the running network,
    // and waits for it. Nothing happens while no network runs.
    void runOnNetworkThread(const std::function<void(RemoteNetwork *)> &job);

signals:
    void statusChanged(const RemoteNetworkStatus &status);

private:
    RemoteCommandLayer *m_layer;
    std::unique_ptr<RemoteGateway> m_gateway;
    QThread *m_thread = nullptr;
    RemoteNetwork *m_network = nullptr;
    RemoteSettings m_settings;
    RemoteNetworkStatus m_status;
};

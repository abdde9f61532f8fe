/*
 * Keeps the command layer on the thread of its owner and runs the network front ends on a thread
 * made afresh by each apply() that turns one on. Updates flow from the layer to the network
 * through queued signals, while starting and stopping are blocking calls into that thread. stop()
 * takes it all down again and does nothing when no thread exists.
 */
#include "RemoteService.h"

#include "RemoteCommandLayer.h"
#include "RemoteGateway.h"

#include <QThread>

RemoteService::RemoteService(RemoteDesk *desk, QObject *parent)
    : QObject(parent), m_layer(new RemoteCommandLayer(desk, this))
{
    qRegisterMetaType<RemoteNetworkStatus>();
}

RemoteService::~RemoteService()
{
    stop();
}

RemoteNetworkStatus RemoteService::apply(const RemoteSettings &requested)
{
    // Stops before m_settings is replaced, so the status that stop() may emit still names the old
    // address.
    stop();
    m_settings = requested;
    if (m_settings.token.size() < 22)
        m_settings.token = ensureRemoteToken();
    m_status = RemoteNetworkStatus{};
    m_status.address = m_settings.address;
    if (!m_settings.oscEnabled && !m_settings.httpEnabled) {
        emit statusChanged(m_status);
        return m_status;
    }

    m_gateway = std::make_unique<RemoteGateway>(m_layer);
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("remote-network"));
    // Created without a parent, since Qt does not move an object that has one to another thread.
    m_network = new RemoteNetwork(m_gateway.get(), m_settings);
    m_network->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_network, &QObject::deleteLater);
    connect(m_layer, &RemoteCommandLayer::stateUpdated, m_network, &RemoteNetwork::publishState);
    connect(m_layer, &RemoteCommandLayer::positionUpdated, m_network, &RemoteNetwork::publishPosition);
    // Must come before the blocking call below, which would otherwise wait for an event loop that
    // never runs.
    m_thread->start();
    RemoteNetwork *network = m_network;
    QMetaObject::invokeMethod(
        m_network, [network] { return network->start(); }, Qt::BlockingQueuedConnection, &m_status);
    // Front ends that keep clients up to date start from the desk's present state.
    m_layer->refresh();
    emit statusChanged(m_status);
    return m_status;
}

void RemoteService::stop()
{
    if (!m_thread)
        return;
    // Answers any call the network thread waits for, so it can take the stop request.
    m_gateway->close();
    RemoteNetwork *network = m_network;
    QMetaObject::invokeMethod(
        m_network, [network] { network->stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_network = nullptr; // deleted on its thread as it finished
    // The gateway can go only now: RemoteNetwork held a raw pointer to it until the thread ended.
    m_gateway.reset();
    // Read before the reset below. A network where neither front end was listening stops without a
    // signal.
    const bool wasRunning = m_status.oscListening || m_status.httpListening;
    m_status = RemoteNetworkStatus{};
    m_status.address = m_settings.address;
    if (wasRunning)
        emit statusChanged(m_status);
}

void RemoteService::runOnNetworkThread(const std::function<void(RemoteNetwork *)> &job)
{
    if (!m_network)
        return;
    // A blocking queued call to the current thread deadlocks, so the caller must be on another
    // one.
    RemoteNetwork *network = m_network;
    QMetaObject::invokeMethod(
        m_network, [network, job] { job(network); }, Qt::BlockingQueuedConnection);
}

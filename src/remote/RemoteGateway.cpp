/*
 * Hands work from a network thread to the layer's thread and blocks until it is done, given up or
 * shut off. execute() and state() each create a shared Call, enter it in m_waiting, queue a lambda
 * and sleep in waitFor(); the lambda claims the Call with begin(), fills in the answer and wakes
 * the sleeper with finish(). Both sides hold the Call by shared_ptr, so it outlives whichever
 * leaves first.
 */
#include "RemoteGateway.h"

#include "RemoteCommandLayer.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QWaitCondition>

struct RemoteGateway::Call
{
    QMutex mutex;
    QWaitCondition done;
    bool finished = false;
    bool cancelled = false; // closed, or the caller stopped waiting: never to be run
    // Once set, a timeout no longer cancels the call: the command is already running.
    bool started = false;
    RemoteResult result;
    RemoteDeskState state;

    // Marks the call as running unless its caller is gone; a command whose client was already
    // told "no answer" must not happen after all.
    bool begin()
    {
        QMutexLocker lock(&mutex);
        if (cancelled)
            return false;
        started = true;
        return true;
    }

    void finish()
    {
        QMutexLocker lock(&mutex);
        finished = true;
        done.wakeAll();
    }
};

RemoteGateway::RemoteGateway(RemoteCommandLayer *layer) : m_layer(layer) {}

RemoteGateway::~RemoteGateway()
{
    close();
}

void RemoteGateway::close()
{
    QMutexLocker lock(&m_mutex);
    m_closed = true;
    for (const std::shared_ptr<Call> &call : m_waiting) {
        QMutexLocker callLock(&call->mutex);
        call->cancelled = true;
        call->done.wakeAll();
    }
}

bool RemoteGateway::waitFor(const std::shared_ptr<Call> &call, std::chrono::milliseconds timeout)
{
    // One fixed deadline for the whole loop, so that a spurious wake-up does not start the wait
    // anew.
    const QDeadlineTimer deadline(timeout);
    QMutexLocker callLock(&call->mutex);
    while (!call->finished && !call->cancelled) {
        if (!call->done.wait(&call->mutex, deadline))
            break;
    }
    // Read again after a timeout, as the answer may have come in just then.
    const bool finished = call->finished;
    if (!finished && !call->started)
        call->cancelled = true;
    // Released before m_mutex is taken: close() locks m_mutex first and then the call, so holding
    // both here could deadlock.
    callLock.unlock();
    QMutexLocker lock(&m_mutex);
    m_waiting.erase(call);
    return finished;
}

RemoteResult RemoteGateway::execute(const RemoteCommand &command, std::chrono::milliseconds timeout)
{
    auto call = std::make_shared<Call>();
    {
        QMutexLocker lock(&m_mutex);
        RemoteCommandLayer *layer = m_layer.data();
        if (m_closed || !layer)
            return RemoteResult::error(RemoteStatus::Unavailable,
                                       QStringLiteral("the desk is shutting down"));
        if (layer->thread() == QThread::currentThread())
            return RemoteResult::error(RemoteStatus::Unavailable,
                                       QStringLiteral("called from the desk's thread"));
        // Entered under the same lock as the m_closed test, so close() either finds this call or
        // has already made it be refused.
        m_waiting.insert(call);
        // The layer is the context: should it go before the call runs, the call is dropped and
        // the wait below ends by its timeout or by close().
        QMetaObject::invokeMethod(
            layer,
            [layer, call, command] {
                if (!call->begin())
                    return;
                // The answer is written before finish() sets the flag under the mutex; the waiter
                // reads it only after seeing that flag.
                call->result = layer->execute(command);
                call->finish();
            },
            Qt::QueuedConnection);
    }
    if (!waitFor(call, timeout))
        return RemoteResult::error(RemoteStatus::Unavailable,
                                   QStringLiteral("the desk did not answer in time"));
    return call->result;
}

std::optional<RemoteDeskState> RemoteGateway::state(std::chrono::milliseconds timeout)
{
    auto call = std::make_shared<Call>();
    {
        QMutexLocker lock(&m_mutex);
        RemoteCommandLayer *layer = m_layer.data();
        if (m_closed || !layer || layer->thread() == QThread::currentThread())
            return std::nullopt;
        m_waiting.insert(call);
        QMetaObject::invokeMethod(
            layer,
            [layer, call] {
                if (!call->begin())
                    return;
                call->state = layer->state();
                call->finish();
            },
            Qt::QueuedConnection);
    }
    if (!waitFor(call, timeout))
        return std::nullopt;
    return call->state;
}

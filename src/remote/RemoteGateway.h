#pragma once
// How the network threads reach the command layer: each call is queued to the command layer's
// thread (the GUI thread) and the calling thread waits for its answer, at most `timeout`.
// Network code thus never runs desk code itself, and a desk that does not answer in time (a
// busy GUI thread) gives an "unavailable" answer instead of a hung client.
//
// Thread: any thread other than the command layer's (waiting there would deadlock; such a
// call is refused). close() may come from any thread: it answers every waiting call at once
// and refuses every later one, so the GUI thread can stop the network threads without waiting
// for calls it will never run.

#include "RemoteTypes.h"

#include <QMutex>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>
#include <set>

class RemoteCommandLayer;

class RemoteGateway
{
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{2000};

    explicit RemoteGateway(RemoteCommandLayer *layer);
    ~RemoteGateway();
    RemoteGateway(const RemoteGateway &) = delete;
    RemoteGateway &operator=(const RemoteGateway &) = delete;

    RemoteResult execute(const RemoteCommand &command, std::chrono::milliseconds timeout = kDefaultTimeout);
    // The desk's state, or nothing when the desk did not answer.
    std::optional<RemoteDeskState> state(std::chrono::milliseconds timeout = kDefaultTimeout);

    void close();

    struct Call;

private:
    bool waitFor(const std::shared_ptr<Call> &call, std::chrono::milliseconds timeout);

    QPointer<RemoteCommandLayer> m_layer;
    QMutex m_mutex;
    bool m_closed = false;
    std::set<std::shared_ptr<Call>> m_waiting;
};

#pragma once
// The OSC address space of the desk: which address asks for what, with which arguments, and
// the feedback messages subscribers receive. Every request carries the access token as its
// first argument (a string). The API document in docs/ lists them all.

#include "OscCodec.h"
#include "RemoteTypes.h"

inline constexpr char kOscPrefix[] = "/kvp";

struct OscRequest
{
    enum class Kind
    {
        Command,
        Subscribe,
        Unsubscribe,
    };
    Kind kind = Kind::Command;
    RemoteCommand command; // for Kind::Command
};

// The token a message carries (its first argument, when that is a string), else empty.
QByteArray oscToken(const OscMessage &message);
// Reads a message whose token was already checked. False with the reason for an unknown
// address or arguments that do not fit it.
bool parseOscRequest(const OscMessage &message, OscRequest *request, QString *error);

// Feedback for subscribers.
QList<QByteArray> oscStateMessages(const RemoteDeskState &state);
QByteArray oscPositionMessage(const RemotePosition &position);
// "/kvp/ok ,s address"
QByteArray oscOkReply(const QByteArray &address);
// "/kvp/error ,ss address message", shortened until it is at most `maxBytes` long; empty when
// even the shortest form does not fit.
QByteArray oscErrorReply(const QByteArray &address, const QString &message, qsizetype maxBytes);

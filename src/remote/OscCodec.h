#pragma once
// OSC messages in and out, decoded and encoded by liblo. Only single messages are accepted:
// bundles (with their time tags and nesting) are refused, as are argument types the API has no
// use for.

#include <QByteArray>
#include <QList>
#include <QVariant>

struct OscMessage
{
    QByteArray path;
    QByteArray types;     // the type tags without the leading ','
    QList<QVariant> args; // int (i), qlonglong (h), float (f), double (d), QString (s, S)
};

// Decodes one datagram. False with a reason in `error` for an empty packet, a bundle, anything
// liblo cannot decode, or an argument of another type.
bool decodeOscMessage(const QByteArray &datagram, OscMessage *message, QString *error);
// Encodes a message; `args` may hold int, qlonglong, float, double and QString. Empty when
// liblo refuses it.
QByteArray encodeOscMessage(const QByteArray &path, const QList<QVariant> &args);

#pragma once
// Hides the secrets a network address can carry before a text reaches any log: the password of
// a "user:password@" part, the values of query options such as passphrase, streamid, key or
// token, and the stream key that follows the application name of an RTMP address. FFmpeg's own
// messages pass through it too, since FFmpeg may print a whole address when a connection fails.
// Thread: any (no shared state).

#include <QByteArray>
#include <QString>

// What replaces each secret.
inline constexpr char kRedactedText[] = "***";

QString redactSecrets(const QString &text);
QByteArray redactSecrets(const QByteArray &text);

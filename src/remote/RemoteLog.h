#pragma once
// The remote control's logging category; its lines start with "REMOTE: ".

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcRemote)

// How much of one piece of a peer's text (a name, a header, a path) a log line carries.
constexpr int kRemoteLogTextChars = 120;

// Text a remote peer chose, made fit for one log line: control and format characters (line
// feeds, NUL, escape, bidirectional overrides, line separators) are written as escapes, a
// backslash is doubled so an escape cannot be forged, and the result is cut after maxChars
// with "..." added. A peer can then neither start a log line of its own nor make the log binary.
QString remoteLogText(const QString &text, int maxChars = kRemoteLogTextChars);
// The same for raw bytes from the wire (header values), read as UTF-8.
QString remoteLogText(const QByteArray &bytes, int maxChars = kRemoteLogTextChars);

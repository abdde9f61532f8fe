#pragma once
// The remote control's settings: a plain value read from and written to the desk's settings
// store ("Remote/..." keys of organisation "Orlenby", application
// "KestruneMarlowenCoVideoPlayer"). Remote control is off until the operator turns it on, and
// listens on the loopback address until the operator chooses another.
//
// The store holds the access token, so whoever writes it here also makes the store's file
// readable and writable by its owner only (mode 0600).
// Thread: any, but the desk calls them from the GUI thread only.

#include <QString>

// How long the front ends wait on a quiet peer. Not stored: the desk always runs with these
// values; tests shorten them to see the limits act.
struct RemoteTimeouts
{
    int httpIdleMs = 30 * 1000;      // an HTTP connection with nothing sent or received
    int httpRequestMs = 10 * 1000;   // a request's first byte (the connection's start) to its last
    int webSocketIdleMs = 30 * 1000; // a WebSocket client that answers no ping
    int webSocketPingMs = 10 * 1000;
    int webSocketTokenMs = 10 * 1000;     // from the handshake to the token message
    qint64 oscSubscriptionMs = 60 * 1000; // from a subscriber's last "/kvp/subscribe"

    bool operator==(const RemoteTimeouts &) const = default;
};

struct RemoteSettings
{
    static constexpr quint16 kDefaultOscPort = 9000;
    static constexpr quint16 kDefaultHttpPort = 9080;

    bool oscEnabled = false;
    bool httpEnabled = false;
    QString address = QStringLiteral("127.0.0.1"); // an IPv4 or IPv6 literal
    quint16 oscPort = kDefaultOscPort;
    quint16 httpPort = kDefaultHttpPort;
    QString token; // empty until first needed
    RemoteTimeouts timeouts;

    bool operator==(const RemoteSettings &) const = default;
};

RemoteSettings readRemoteSettings();
// Writes every field, then restricts the store's file to its owner. False when the store could
// not be written: the file then still holds the old settings.
bool writeRemoteSettings(const RemoteSettings &settings);
// The stored token; generates, stores and returns one when there is none yet.
QString ensureRemoteToken();
// The path of the settings store's file (for the dialog and tests).
QString remoteSettingsFilePath();

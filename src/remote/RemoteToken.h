#pragma once
// The access token every remote client must present.

#include <QByteArray>
#include <QString>

// A fresh token: 256 bits from the system's secure random source, as 43 base64url characters.
QString generateRemoteToken();
// True when `presented` equals `expected`. Takes the same time wherever the two differ, so a
// client cannot find the token byte by byte from the answer times. An empty `expected` (no
// token configured) matches nothing.
bool remoteTokenMatches(const QByteArray &presented, const QByteArray &expected);

#pragma once
// The JSON shapes of the HTTP and WebSocket API (the API document in docs/ describes them).

#include "RemoteTypes.h"

#include <QJsonObject>

QJsonObject remoteStateJson(const RemoteDeskState &state);
QJsonObject remotePositionJson(const RemotePosition &position);
// {"error": {"code": "not_found", "message": "..."}}
QJsonObject remoteErrorJson(const QString &code, const QString &message);
QJsonObject remoteResultJson(const RemoteResult &result);

#pragma once
// The REST commands: which POST path asks for what, and which JSON members it takes.
// The API document in docs/ lists them.

#include "RemoteTypes.h"

#include <QJsonObject>

// Reads the command of POST `path` with the JSON object `body`. NotFound for a path that is no
// command, BadRequest with the reason for members that are missing or of the wrong type.
RemoteResult parseHttpCommand(const QString &path, const QJsonObject &body, RemoteCommand *command);

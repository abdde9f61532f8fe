#pragma once
// The network stream's logging category; its lines begin with "STREAM: ". Every address in a
// line goes through redactSecrets first.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStream)

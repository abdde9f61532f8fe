#pragma once
// The remote control's logging category; its lines start with "REMOTE: ".

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRemote)

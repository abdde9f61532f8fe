#pragma once
// The monitor column's diagnostic category (PGM and preview monitors, emergency panel, fallback
// dialog). The texts carry their own prefixes ("PGMMONITOR: ", "PRW ", ">>> EMERGENCY").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMonitoring)

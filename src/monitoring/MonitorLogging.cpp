/*
 * Defines the category; messages from debug level up are enabled by default.
 */
#include "MonitorLogging.h"

Q_LOGGING_CATEGORY(lcMonitoring, "kvp.monitoring", QtDebugMsg)

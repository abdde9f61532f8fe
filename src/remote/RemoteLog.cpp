/*
 * Defines the kvp.remote logging category, with debug messages on by default.
 */
#include "RemoteLog.h"

Q_LOGGING_CATEGORY(lcRemote, "kvp.remote", QtDebugMsg)

/*
 * Defines the boards' logging category, enabled from debug level up.
 */
#include "BoardLogging.h"

Q_LOGGING_CATEGORY(lcBoard, "kvp.cartwall.board", QtDebugMsg)

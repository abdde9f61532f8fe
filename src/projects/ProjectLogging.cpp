/*
 * Defines the logging category, with debug messages enabled by default.
 */
#include "ProjectLogging.h"

Q_LOGGING_CATEGORY(lcProjects, "kvp.projects", QtDebugMsg)

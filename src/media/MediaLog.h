#pragma once
// The media engine's logging category.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMedia)

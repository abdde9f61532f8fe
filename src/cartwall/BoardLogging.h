#pragma once
// The boards' diagnostic category (board grid, hover pre-identification, board selector,
// playlist sessions). The texts they log carry their own prefixes (">>> ", "[GLOW] ").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBoard)

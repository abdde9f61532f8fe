#pragma once
// Logging category of the playlist designer and its list and row widgets.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlaylistDesigner)

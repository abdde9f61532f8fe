#pragma once
// The per-user data folder: diagnostic logs, the as-run log, the project folder and the
// extracted built-in pictures all live here.

#include <QString>

// APPDATA when it is set, else the platform's generic data location, joined with
// "KestruneMarlowenCoVideoPlayer". Never creates the folder. Any thread.
QString dataFolderPath();

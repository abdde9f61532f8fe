#pragma once
// The name of the project the desk had loaded last, kept in the data folder so that after a
// crash the operator can be offered that project again.

#include <QString>

// Records name (a project name, not a path) in "ZELT_last_project.txt", replacing the file
// atomically. False when it could not be written or name is not a plain project name.
bool recordLastProject(const QString &dataFolder, const QString &name);

// The recorded name; empty when none was recorded or the file holds anything but a plain
// project name (the file is outside input: a path in it must never reach a load).
QString lastProject(const QString &dataFolder);

// A bare file name: not empty, no path separator, not "." or "..", no leading dot, no control
// character, at most 255 bytes in UTF-8.
bool isPlainProjectName(const QString &name);

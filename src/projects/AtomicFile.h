#pragma once
// Writing and copying files so that a crash, a kill or a full disk never leaves a torn file:
// the bytes go to a temporary file in the target's folder, are flushed to the disk, and only
// then take the target's name in one rename. Until that rename the old file is untouched; a
// failure at any step removes the temporary file and reports false.
//
// Thread: any; nothing is shared between calls.

#include <QByteArray>
#include <QString>

namespace AtomicFile {

// Replaces (or creates) `path` with `data`. `error`, when given, receives the reason on failure.
bool write(const QString &path, const QByteArray &data, QString *error = nullptr);

enum class Existing
{
    Replace, // an existing target is replaced in the final rename
    Keep     // an existing target is never touched: the copy fails instead
};

// Copies the regular file `source` (a Qt resource path works too) to `target`. A source that is
// not a regular file (a folder, a FIFO, a device) is refused before it is opened, so nothing
// blocks on it.
bool copy(const QString &source, const QString &target, Existing existing, QString *error = nullptr);

} // namespace AtomicFile

#pragma once
// Every start of a recording writes a file of its own: the chosen name with the date and time
// of the start added ("show.ts" started 2027-01-05 20:00:00 gives "show_2027-01-05_20-00-00.ts"),
// and "_2", "_3"... after that when such a file exists already. The file is created here,
// empty and exclusively, so no existing file (a recording of before, or one that appeared a
// moment ago) is ever opened for writing; the encoder then writes into this empty file.
// Thread: any; nothing is shared between calls.

#include <QDateTime>
#include <QString>

namespace RecordingFile {

// The name for a start at `startedAt` (local time), without a number.
QString nameFor(const QString &chosenPath, const QDateTime &startedAt);

// Creates the new file and returns its path; empty, with the reason in *error, when no file
// could be created (a missing folder, no right to write, no free name).
QString create(const QString &chosenPath, const QDateTime &startedAt, QString *error = nullptr);

} // namespace RecordingFile

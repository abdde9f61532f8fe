#pragma once
// The project file: a UTF-8 XML document, root "Preset", one "Board" per board in tab order
// with a "Button" per pad and a "Playlist" of "Entry" items per playlist that has entries,
// then at most one "Output". Reading never touches the desk: it parses the whole document into
// a ProjectDocument first, and the caller applies it only when it parsed.
//
// Reading treats the file as outside input: unknown elements and attributes are ignored,
// missing numbers count as 0 (a duration as 5000 ms), a board keeps only its first three
// playlists' numbers, and no value can make the reader loop, allocate without bound or crash.
//
// Thread: any; the functions share nothing.

#include "ProjectDocument.h"

#include <QByteArray>
#include <QString>

namespace ProjectFile {

// A board has at most this many playlists (numbers 1 .. MaxPlaylists).
inline constexpr int MaxPlaylists = 3;
// The largest project file read: far above any real show (a full desk of 16 x 16 pads on dozens
// of boards is well under a megabyte), and small enough that reading it never freezes the desk.
inline constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;
// An entry's duration when the file gives none (or a negative one).
inline constexpr qint64 DefaultEntryDurationMs = 5000;

struct ReadResult
{
    bool ok = false;
    QString error;         // the XML reader's error text when not ok
    bool tooLarge = false; // the file is over MaxFileBytes and was not read
    ProjectDocument document;
};

// Parses a whole document. Not ok for malformed XML or a premature end (nothing partial is
// returned then); a document without a "Preset" element is ok and has hasPreset false.
ReadResult read(const QByteArray &bytes);

// The document as the desk writes it (automatic formatting, four spaces of indentation). Fails,
// logging the board and cell that hold it, when a text cannot be represented in XML 1.0 (a
// control character other than tab and line breaks, an unpaired surrogate); `error` then
// names the place.
bool write(const ProjectDocument &document, QByteArray *bytes, QString *error = nullptr);

// The file-level operations. readFile refuses what is not a regular file, and a file over
// MaxFileBytes, before reading it (logging ">>> Unable to open project:"); writeFile replaces the file
// atomically, so a failed or interrupted save leaves the previous file whole.
ReadResult readFile(const QString &path);
bool writeFile(const QString &path, const ProjectDocument &document, QString *error = nullptr);

// The key as a file stores it: Qt's portable text of the key alone (modifiers dropped), empty
// for no key; and back (the first key of the sequence without modifiers, Qt::Key_unknown for an
// empty or unreadable text).
QString shortcutText(int key);
int shortcutKey(const QString &text);

} // namespace ProjectFile

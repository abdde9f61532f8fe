#pragma once
// What the saving child process writes, version after version, and how the test recognises a
// complete version: each version is a different project, large enough that a kill often lands
// inside its write, and its name says which one it is, so a torn or mixed file never passes.

#include "ProjectDocument.h"
#include "ProjectFile.h"

namespace SavePayload {

inline ProjectDocument version(int n)
{
    ProjectDocument document;
    document.name = QStringLiteral("v%1").arg(n);
    const int boards = 2 + (n * 7) % 10;
    for (int b = 0; b < boards; ++b) {
        BoardState board;
        board.name = QStringLiteral("Board %1 of version %2").arg(b + 1).arg(n);
        board.rows = 16;
        board.columns = 16;
        board.color = QColor::fromRgb(0x10 * (b % 16), n % 256, 0x80);
        for (int r = 0; r < board.rows; ++r) {
            for (int c = 0; c < board.columns; ++c)
                board.pads.append(
                    PadCell{r, c, [&] {
                                PadContent content;
                                content.filePath =
                                    QStringLiteral("/media/v%1/b%2/%3-%4.mp4").arg(n).arg(b).arg(r).arg(c);
                                content.loopEnabled = (r + c + n) % 2;
                                return content;
                            }()});
        }
        Playlist playlist;
        playlist.crossfade = n;
        for (int i = 0; i < 8; ++i)
            playlist.entries.append(PlaylistEntry{board.pads.at(i).content.filePath, 0, i, i + 1, 1000 + n});
        board.playlists = {playlist};
        document.boards.append(board);
    }
    document.soundBoards = document.boards.size();
    return document;
}

// The version a file holds, or -1 when it is not exactly one complete version.
inline int versionOf(const ProjectFile::ReadResult &result)
{
    if (!result.ok || !result.document.name.startsWith(QLatin1Char('v')))
        return -1;
    bool ok = false;
    const int n = result.document.name.mid(1).toInt(&ok);
    return ok && result.document == version(n) ? n : -1;
}

} // namespace SavePayload

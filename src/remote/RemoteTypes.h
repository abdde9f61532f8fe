#pragma once
// Plain values that travel between the desk and the remote front ends: a command as the front
// ends understood it, the answer of the desk, and a snapshot of what the desk shows. They hold
// no pointer into the desk, so they cross threads by copy.

#include <QList>
#include <QMetaType>
#include <QString>

// What a remote client asks the desk to do.
enum class RemoteCommandKind
{
    TriggerPad, // board, row, column
    TriggerKey, // keyText: a pad's shortcut on the current board
    StopProgram,
    EmergencyStop,
    ColorBars,
    FadeOut,
    SelectBoard,  // board
    StartPreview, // board, row, column
    StopPreview,
    LoadProject, // projectName: a project of the project folder
};

// A board named by its 0-based index or by its exact tab name.
struct RemoteBoardRef
{
    int index = -1;
    QString name;
    bool byName = false;
};

struct RemoteCommand
{
    RemoteCommandKind kind = RemoteCommandKind::StopProgram;
    RemoteBoardRef board;
    int row = -1;
    int column = -1;
    QString keyText;
    QString projectName;
    // Who sent it, for the diagnostic log ("OSC 127.0.0.1:53211", "HTTP 127.0.0.1").
    QString origin;
};

// The command's name as the API spells it ("trigger", "key", "stop", ...).
QString remoteCommandName(RemoteCommandKind kind);

enum class RemoteStatus
{
    Ok,
    BadRequest,  // malformed: wrong shape, wrong type, unknown command
    NotFound,    // a board, pad or key that does not exist
    Refused,     // the desk says no for now (desk lock, empty pad, double trigger)
    Unavailable, // the desk cannot do it at all, or is not answering
};

struct RemoteResult
{
    RemoteStatus status = RemoteStatus::Ok;
    QString message;

    bool isOk() const { return status == RemoteStatus::Ok; }
    static RemoteResult ok() { return {}; }
    static RemoteResult error(RemoteStatus status, const QString &message) { return {status, message}; }
};

// The error code the API spells ("bad_request", "not_found", ...); empty for Ok.
QString remoteStatusCode(RemoteStatus status);

// Kind of media as the API spells it.
enum class RemoteMediaType
{
    Unknown,
    Video,
    Audio,
    Image,
};
QString remoteMediaTypeName(RemoteMediaType type);

struct RemotePadInfo
{
    int row = 0;
    int column = 0;
    bool hasMedia = false;
    QString name;     // the text on the pad's face
    QString fileName; // without its folder
    RemoteMediaType type = RemoteMediaType::Unknown;
    QString color; // "#rrggbb"
    QString key;   // the shortcut as text ("A", "F1"), empty when none
    qint64 durationMs = 0;
    int playlist = 0; // 1-based playlist number, 0 when the pad is in none
    bool operator==(const RemotePadInfo &) const = default;
};

struct RemoteBoardInfo
{
    QString name;
    int rows = 0;
    int columns = 0;
    QList<RemotePadInfo> pads; // grid pads, row by row
    bool operator==(const RemoteBoardInfo &) const = default;
};

// Where on air content came from.
enum class RemoteSource
{
    None,
    Pad,
    Playlist,
    Emergency,
    ColorBars,
};
QString remoteSourceName(RemoteSource source);

struct RemoteOnAir
{
    RemoteSource source = RemoteSource::None;
    int board = -1; // -1 when the content belongs to no board pad
    int row = -1;
    int column = -1;
    QString name;
    QString fileName;
    RemoteMediaType type = RemoteMediaType::Unknown;
    qint64 durationMs = 0; // the item's own length as the desk knows it; 0 when unknown or a still
    bool operator==(const RemoteOnAir &) const = default;
};

// An item of a running playlist: its 1-based place in the playlist and its file.
struct RemotePlaylistItem
{
    int position = 0; // 0: none
    QString name;
    QString fileName;
    qint64 durationMs = 0;
    bool operator==(const RemotePlaylistItem &) const = default;
};

struct RemotePosition
{
    qint64 positionMs = 0;
    qint64 durationMs = 0; // 0 when unknown or endless (a still picture)
    qint64 remainingMs() const { return durationMs > positionMs ? durationMs - positionMs : 0; }
    bool operator==(const RemotePosition &) const = default;
};

struct RemotePreview
{
    bool active = false;
    int board = -1;
    int row = -1;
    int column = -1;
    QString fileName;
    bool operator==(const RemotePreview &) const = default;
};

struct RemotePlaylistRun
{
    bool active = false;
    int board = -1;
    int playlist = 0;           // 1-based
    int items = 0;              // items in the playlist
    RemotePlaylistItem current; // the item on air
    RemotePlaylistItem next;    // position 0 when the run ends after the current item
    bool operator==(const RemotePlaylistRun &) const = default;
};

struct RemoteCountdown
{
    bool active = false;
    QString target; // "HH:mm:ss"
    qint64 remainingMs = 0;
    bool operator==(const RemoteCountdown &) const = default;
};

struct RemoteLocks
{
    bool desk = false;
    bool padSwap = false;
    bool tabSwap = false;
    bool operator==(const RemoteLocks &) const = default;
};

struct RemoteDeskState
{
    RemoteOnAir onAir;
    RemotePosition position;
    RemotePreview preview;
    RemotePlaylistRun playlist;
    RemoteCountdown countdown;
    RemoteLocks locks;
    int currentBoard = -1; // -1 while no board is current
    QString project;       // the loaded project's file name ("Show.tov"), empty before the first load
    QList<RemoteBoardInfo> boards;
    bool operator==(const RemoteDeskState &) const = default;
};

Q_DECLARE_METATYPE(RemoteCommand)
Q_DECLARE_METATYPE(RemoteResult)
Q_DECLARE_METATYPE(RemoteDeskState)
Q_DECLARE_METATYPE(RemotePosition)

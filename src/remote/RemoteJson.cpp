/*
 * Turns the desk's state, playback times and command results into the JSON objects of the remote
 * API. remoteStateJson builds one complete snapshot, using the file-local helpers for boards, pads
 * and playlist items, and remotePositionJson for the times of what is on air, so a position
 * message and a snapshot name those times alike. A section of the snapshot with nothing to show is
 * written as an explicit null. The functions only read their arguments and share no state, so they
 * can be called in any order.
 */
#include "RemoteJson.h"

#include <QJsonArray>

namespace {

// A negative index means there is none and becomes null, while 0 is a real index: -1 gives null, 0
// gives 0.
QJsonValue indexOrNull(int value)
{
    return value >= 0 ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
}

// A pad without media gets the same keys as one with it, so clients tell them apart by hasMedia.
// Row and column go out as stored, without the null rule of indexOrNull.
QJsonObject padJson(const RemotePadInfo &pad)
{
    return QJsonObject{
        {QStringLiteral("row"), pad.row},
        {QStringLiteral("column"), pad.column},
        {QStringLiteral("hasMedia"), pad.hasMedia},
        {QStringLiteral("name"), pad.name},
        {QStringLiteral("file"), pad.fileName},
        {QStringLiteral("type"), remoteMediaTypeName(pad.type)},
        {QStringLiteral("color"), pad.color},
        {QStringLiteral("key"), pad.key},
        {QStringLiteral("durationMs"), double(pad.durationMs)},
        {QStringLiteral("playlist"), pad.playlist},
    };
}

QJsonObject boardJson(int index, const RemoteBoardInfo &board)
{
    QJsonArray pads;
    for (const RemotePadInfo &pad : board.pads)
        pads.append(padJson(pad));
    return QJsonObject{
        {QStringLiteral("index"), index},     {QStringLiteral("name"), board.name},
        {QStringLiteral("rows"), board.rows}, {QStringLiteral("columns"), board.columns},
        {QStringLiteral("pads"), pads},
    };
}

// Zero counts as no item here, unlike in indexOrNull: position 0 gives null, position 1 gives an
// object.
QJsonValue itemJson(const RemotePlaylistItem &item)
{
    if (item.position <= 0)
        return QJsonValue::Null;
    return QJsonObject{
        {QStringLiteral("position"), item.position},
        {QStringLiteral("name"), item.name},
        {QStringLiteral("file"), item.fileName},
        {QStringLiteral("durationMs"), double(item.durationMs)},
    };
}

} // namespace

QJsonObject remotePositionJson(const RemotePosition &position)
{
    // A double holds whole milliseconds exactly up to 2^53, so the casts lose nothing for real
    // media lengths.
    return QJsonObject{
        {QStringLiteral("positionMs"), double(position.positionMs)},
        {QStringLiteral("durationMs"), double(position.durationMs)},
        {QStringLiteral("remainingMs"), double(position.remainingMs())},
    };
}

// Each top-level key is inserted whichever branch runs, so a client can read a null as "nothing
// active" and need not test for a missing key.
QJsonObject remoteStateJson(const RemoteDeskState &state)
{
    QJsonObject json;
    if (state.onAir.source == RemoteSource::None) {
        json.insert(QStringLiteral("onAir"), QJsonValue::Null);
    } else {
        // Starts from the three time fields and adds the rest to them. Inserting an existing key
        // replaces its value, which the durationMs fallback below relies on: with an engine length
        // of 0 and an item length of 5000, the 0 is overwritten by 5000.
        QJsonObject onAir = remotePositionJson(state.position);
        onAir.insert(QStringLiteral("source"), remoteSourceName(state.onAir.source));
        onAir.insert(QStringLiteral("board"), indexOrNull(state.onAir.board));
        onAir.insert(QStringLiteral("row"), indexOrNull(state.onAir.row));
        onAir.insert(QStringLiteral("column"), indexOrNull(state.onAir.column));
        onAir.insert(QStringLiteral("name"), state.onAir.name);
        onAir.insert(QStringLiteral("file"), state.onAir.fileName);
        onAir.insert(QStringLiteral("type"), remoteMediaTypeName(state.onAir.type));
        // The engine's length once it knows it; until then the item's own.
        if (state.position.durationMs <= 0 && state.onAir.durationMs > 0)
            onAir.insert(QStringLiteral("durationMs"), double(state.onAir.durationMs));
        // These two keys are left out, not null, while no playlist is active. With one active,
        // next can still be null when its position is 0.
        if (state.playlist.active) {
            onAir.insert(QStringLiteral("playlistPosition"), state.playlist.current.position);
            onAir.insert(QStringLiteral("next"), itemJson(state.playlist.next));
        }
        // The object is stored by value, so this has to come after the inserts that fill it; a
        // field added to the local onAir later would not reach the result.
        json.insert(QStringLiteral("onAir"), onAir);
    }
    if (state.preview.active)
        json.insert(QStringLiteral("preview"),
                    QJsonObject{
                        {QStringLiteral("board"), indexOrNull(state.preview.board)},
                        {QStringLiteral("row"), indexOrNull(state.preview.row)},
                        {QStringLiteral("column"), indexOrNull(state.preview.column)},
                        {QStringLiteral("file"), state.preview.fileName},
                    });
    else
        json.insert(QStringLiteral("preview"), QJsonValue::Null);
    if (state.playlist.active)
        json.insert(QStringLiteral("playlist"),
                    QJsonObject{
                        {QStringLiteral("board"), indexOrNull(state.playlist.board)},
                        {QStringLiteral("playlist"), state.playlist.playlist},
                        {QStringLiteral("items"), state.playlist.items},
                        {QStringLiteral("current"), itemJson(state.playlist.current)},
                        {QStringLiteral("next"), itemJson(state.playlist.next)},
                    });
    else
        json.insert(QStringLiteral("playlist"), QJsonValue::Null);
    if (state.countdown.active)
        json.insert(QStringLiteral("countdown"),
                    QJsonObject{
                        {QStringLiteral("target"), state.countdown.target},
                        {QStringLiteral("remainingMs"), double(state.countdown.remainingMs)},
                    });
    else
        json.insert(QStringLiteral("countdown"), QJsonValue::Null);
    json.insert(QStringLiteral("locks"), QJsonObject{
                                             {QStringLiteral("desk"), state.locks.desk},
                                             {QStringLiteral("padSwap"), state.locks.padSwap},
                                             {QStringLiteral("tabSwap"), state.locks.tabSwap},
                                         });
    json.insert(QStringLiteral("currentBoard"), indexOrNull(state.currentBoard));
    json.insert(QStringLiteral("project"), state.project);
    // A board's index is its place in state.boards, so it changes when the list is reordered.
    QJsonArray boards;
    for (int i = 0; i < state.boards.size(); ++i)
        boards.append(boardJson(i, state.boards.at(i)));
    json.insert(QStringLiteral("boards"), boards);
    return json;
}

QJsonObject remoteErrorJson(const QString &code, const QString &message)
{
    return QJsonObject{{QStringLiteral("error"), QJsonObject{
                                                     {QStringLiteral("code"), code},
                                                     {QStringLiteral("message"), message},
                                                 }}};
}

// Success carries only "ok" and drops any message; a failure has "error" instead, so the key
// present tells the two apart.
QJsonObject remoteResultJson(const RemoteResult &result)
{
    if (result.isOk())
        return QJsonObject{{QStringLiteral("ok"), true}};
    return remoteErrorJson(remoteStatusCode(result.status), result.message);
}

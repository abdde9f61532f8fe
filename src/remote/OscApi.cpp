/*
 * Translates between OSC messages and the desk's own request and state types, without any socket
 * or state of its own. Incoming messages pass through oscToken(), whose result the caller must
 * check, and then parseOscRequest(), which skips that first argument and fills an OscRequest. In
 * the other direction, the remaining functions turn desk state, positions and results into encoded
 * datagrams under the same address prefix. Parsing checks the number and types of arguments, not
 * whether a board, pad or project exists.
 */
#include "OscApi.h"

#include <cmath>
#include <limits>

namespace {

// The suffix must begin with a slash, because the prefix does not end with one: "/state/board"
// gives "/kvp/state/board".
QByteArray address(const char *suffix)
{
    return QByteArray(kOscPrefix) + suffix;
}

// Integers may come as floats or doubles: many controllers only send floats.
bool intArg(const QVariant &arg, int *value)
{
    switch (arg.typeId()) {
    case QMetaType::Int:
        *value = arg.toInt();
        return true;
    case QMetaType::LongLong: {
        const qlonglong v = arg.toLongLong();
        // The range is tested before the cast, which would otherwise silently turn a large 64-bit
        // value into a different int.
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return false;
        *value = int(v);
        return true;
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double v = arg.toDouble();
        // Only whole numbers pass: 2.0 gives 2, while 2.5, NaN and infinity are refused. The bound
        // of 1e9 lies inside the range of int, so the cast below cannot overflow.
        if (!std::isfinite(v) || v != std::floor(v) || std::fabs(v) > 1e9)
            return false;
        *value = int(v);
        return true;
    }
    default:
        return false;
    }
}

// The argument's type decides, not its content: the string "2" is a board named 2, the number 2 is
// an index. An empty name is refused, but an index is not compared with the boards that exist.
bool boardArg(const QVariant &arg, RemoteBoardRef *board)
{
    if (arg.typeId() == QMetaType::QString) {
        board->byName = true;
        board->name = arg.toString();
        return !board->name.isEmpty();
    }
    board->byName = false;
    return intArg(arg, &board->index);
}

// Positions are 64-bit milliseconds but are sent as 32-bit integers. Beyond about 24.8 days the
// value stops at the limit instead of wrapping: 3000000000 becomes 2147483647.
qint32 clampInt(qint64 value)
{
    return qint32(qBound(qint64(std::numeric_limits<qint32>::min()), value,
                         qint64(std::numeric_limits<qint32>::max())));
}

} // namespace

// A missing first argument and one that is not a string both give an empty token, so the caller
// needs no separate case for them.
QByteArray oscToken(const OscMessage &message)
{
    if (message.args.isEmpty() || message.args.first().typeId() != QMetaType::QString)
        return {};
    return message.args.first().toString().toUtf8();
}

bool parseOscRequest(const OscMessage &message, OscRequest *request, QString *error)
{
    const QByteArray prefix(kOscPrefix);
    // The slash is part of the test, so an address that merely begins with the same letters, such
    // as "/kvpx/stop", is refused too.
    if (!message.path.startsWith(prefix + '/')) {
        *error = QStringLiteral("unknown address (the desk's addresses start with %1/)")
                     .arg(QString::fromLatin1(prefix));
        return false;
    }
    const QByteArray name = message.path.mid(prefix.size() + 1);
    const QList<QVariant> args = message.args.mid(1); // after the token
    *request = OscRequest{};
    // The request was reset just above, so nothing from an earlier use remains in it. A refusal
    // can still leave it partly filled, so callers must go by the return value.
    RemoteCommand &command = request->command;

    auto noArgs = [&](RemoteCommandKind kind) {
        if (!args.isEmpty()) {
            *error =
                QStringLiteral("%1 takes no argument after the token").arg(QString::fromLatin1(message.path));
            return false;
        }
        command.kind = kind;
        return true;
    };
    auto boardRowColumn = [&](RemoteCommandKind kind) {
        command.kind = kind;
        // The count is tested first because at() requires a valid index. After the token,
        // "Jingles", 1, 2 selects row 1, column 2 of the board with that name.
        if (args.size() != 3 || !boardArg(args.at(0), &command.board) || !intArg(args.at(1), &command.row) ||
            !intArg(args.at(2), &command.column)) {
            *error = QStringLiteral("%1 takes a board (index or name), a row and a column")
                         .arg(QString::fromLatin1(message.path));
            return false;
        }
        return true;
    };

    if (name == "subscribe" || name == "unsubscribe") {
        if (!args.isEmpty()) {
            *error =
                QStringLiteral("%1 takes no argument after the token").arg(QString::fromLatin1(message.path));
            return false;
        }
        // Subscriptions set the request's kind and leave the command untouched, which is why they
        // do not go through noArgs(), which sets a command kind.
        request->kind = name == "subscribe" ? OscRequest::Kind::Subscribe : OscRequest::Kind::Unsubscribe;
        return true;
    }
    if (name == "pad/trigger")
        return boardRowColumn(RemoteCommandKind::TriggerPad);
    if (name == "preview")
        return boardRowColumn(RemoteCommandKind::StartPreview);
    if (name == "preview/stop")
        return noArgs(RemoteCommandKind::StopPreview);
    if (name == "stop")
        return noArgs(RemoteCommandKind::StopProgram);
    if (name == "emergency")
        return noArgs(RemoteCommandKind::EmergencyStop);
    if (name == "colorbars")
        return noArgs(RemoteCommandKind::ColorBars);
    if (name == "fadeout")
        return noArgs(RemoteCommandKind::FadeOut);
    if (name == "key") {
        command.kind = RemoteCommandKind::TriggerKey;
        if (args.size() != 1 || args.first().typeId() != QMetaType::QString) {
            *error = QStringLiteral("%1 takes the key as a string").arg(QString::fromLatin1(message.path));
            return false;
        }
        command.keyText = args.first().toString();
        return true;
    }
    if (name == "project") {
        command.kind = RemoteCommandKind::LoadProject;
        if (args.size() != 1 || args.first().typeId() != QMetaType::QString) {
            *error = QStringLiteral("%1 takes the project's name as a string")
                         .arg(QString::fromLatin1(message.path));
            return false;
        }
        command.projectName = args.first().toString();
        return true;
    }
    if (name == "board") {
        command.kind = RemoteCommandKind::SelectBoard;
        if (args.size() != 1 || !boardArg(args.first(), &command.board)) {
            *error = QStringLiteral("%1 takes a board index or name").arg(QString::fromLatin1(message.path));
            return false;
        }
        return true;
    }
    *error = QStringLiteral("unknown address %1").arg(QString::fromUtf8(message.path.left(64)));
    return false;
}

// Always returns the same five messages, whatever has changed, so a receiver can rebuild its whole
// picture from one call. Clients read the arguments by position, so their order is part of the
// interface.
QList<QByteArray> oscStateMessages(const RemoteDeskState &state)
{
    QList<QByteArray> messages;
    messages.append(encodeOscMessage(address("/state/onair"),
                                     {remoteSourceName(state.onAir.source), state.onAir.board,
                                      state.onAir.row, state.onAir.column, state.onAir.name,
                                      state.onAir.fileName, remoteMediaTypeName(state.onAir.type)}));
    // An index outside the board list gives an empty name instead of an invalid access; the index
    // itself is still sent as it is.
    const QString boardName = state.currentBoard >= 0 && state.currentBoard < state.boards.size()
                                  ? state.boards.at(state.currentBoard).name
                                  : QString();
    messages.append(encodeOscMessage(address("/state/board"), {state.currentBoard, boardName}));
    // The flags are converted to 0 or 1 because encodeOscMessage() takes no bool.
    messages.append(
        encodeOscMessage(address("/state/locks"),
                         {int(state.locks.desk), int(state.locks.padSwap), int(state.locks.tabSwap)}));
    messages.append(encodeOscMessage(address("/state/preview"),
                                     {int(state.preview.active), state.preview.board, state.preview.row,
                                      state.preview.column, state.preview.fileName}));
    messages.append(encodeOscMessage(address("/state/project"), {state.project}));
    return messages;
}

QByteArray oscPositionMessage(const RemotePosition &position)
{
    return encodeOscMessage(
        address("/state/position"),
        {clampInt(position.positionMs), clampInt(position.durationMs), clampInt(position.remainingMs())});
}

// Echoes the request's address so that a client with several requests under way can tell which one
// succeeded.
QByteArray oscOkReply(const QByteArray &requestAddress)
{
    return encodeOscMessage(address("/ok"), {QString::fromUtf8(requestAddress)});
}

// Only the message text is shortened; the address stays whole so the client can still match the
// reply. If the reply is too long even with an empty text, the result is empty and nothing should
// be sent.
QByteArray oscErrorReply(const QByteArray &requestAddress, const QString &message, qsizetype maxBytes)
{
    const QString path = QString::fromUtf8(requestAddress);
    QString text = message;
    for (;;) {
        const QByteArray reply = encodeOscMessage(address("/error"), {path, text});
        if (reply.size() <= maxBytes)
            return reply;
        if (text.isEmpty())
            return {};
        // OSC pads strings to four bytes: cut at least what is over, then try again.
        const qsizetype over = reply.size() - maxBytes;
        // For "/kvp/stop" and a text of 40 ASCII characters the reply has 72 bytes; with a limit
        // of 60, cutting 12 characters gives exactly 60. Padding can hide a small cut, so several
        // rounds may be needed, but each one shortens the text and the loop ends.
        text.chop(qMin<qsizetype>(text.size(), qMax<qsizetype>(over, 1)));
    }
}

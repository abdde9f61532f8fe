/*
 * Translates a request path and its JSON members into a RemoteCommand without consulting the desk.
 * Only the form is judged here: member types, whole numbers and a non-empty board name. Whether
 * the board, pad, key or project exists is decided later, when the command is executed. The
 * command is filled while parsing, so after an error it may be half written and must not be run.
 */
#include "RemoteHttpApi.h"

#include <cmath>

namespace {

// JSON numbers arrive as doubles: 3 and 3.0 are accepted as 3, while 3.5 and the string "3" are
// refused. A missing member is not a double either and fails the same way.
bool intMember(const QJsonObject &body, const char *name, int *value)
{
    const QJsonValue member = body.value(QLatin1String(name));
    if (!member.isDouble())
        return false;
    const double number = member.toDouble();
    // The limit of 1e9 keeps the cast below inside the range of a 32-bit int. Negative numbers
    // pass, and the range check against the desk's boards rejects them later.
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 1e9)
        return false;
    *value = int(number);
    return true;
}

// The JSON type alone chooses the meaning: 2 is an index, "2" is a board whose name is 2.
bool boardMember(const QJsonObject &body, RemoteBoardRef *board)
{
    const QJsonValue member = body.value(QLatin1String("board"));
    if (member.isString()) {
        board->byName = true;
        board->name = member.toString();
        return !board->name.isEmpty();
    }
    board->byName = false;
    return intMember(body, "board", &board->index);
}

RemoteResult badRequest(const QString &message)
{
    return RemoteResult::error(RemoteStatus::BadRequest, message);
}

} // namespace

RemoteResult parseHttpCommand(const QString &path, const QJsonObject &body, RemoteCommand *command)
{
    static const QString prefix = QStringLiteral("/api/");
    if (!path.startsWith(prefix))
        return RemoteResult::error(RemoteStatus::NotFound, QStringLiteral("no such command"));
    const QString name = path.mid(prefix.size());

    // Shared by the two commands that address a pad. The kind is set first and the members are
    // checked in order, so a body with several errors reports the board first.
    auto boardRowColumn = [&](RemoteCommandKind kind) {
        command->kind = kind;
        if (!boardMember(body, &command->board))
            return badRequest(QStringLiteral("\"board\" must be a board index or a board name"));
        if (!intMember(body, "row", &command->row) || !intMember(body, "column", &command->column))
            return badRequest(QStringLiteral("\"row\" and \"column\" must be whole numbers"));
        return RemoteResult::ok();
    };
    auto plain = [&](RemoteCommandKind kind) {
        command->kind = kind;
        return RemoteResult::ok();
    };

    // Names are compared whole, so "preview" does not catch "preview/stop" and the order of these
    // tests does not matter.
    if (name == QLatin1String("pad/trigger"))
        return boardRowColumn(RemoteCommandKind::TriggerPad);
    if (name == QLatin1String("preview"))
        return boardRowColumn(RemoteCommandKind::StartPreview);
    if (name == QLatin1String("preview/stop"))
        return plain(RemoteCommandKind::StopPreview);
    if (name == QLatin1String("stop"))
        return plain(RemoteCommandKind::StopProgram);
    if (name == QLatin1String("emergency"))
        return plain(RemoteCommandKind::EmergencyStop);
    if (name == QLatin1String("colorbars"))
        return plain(RemoteCommandKind::ColorBars);
    if (name == QLatin1String("fadeout"))
        return plain(RemoteCommandKind::FadeOut);
    if (name == QLatin1String("key")) {
        command->kind = RemoteCommandKind::TriggerKey;
        const QJsonValue key = body.value(QLatin1String("key"));
        // Only the type is checked; text that names no usable key passes here and is refused by
        // RemoteCommandLayer::run().
        if (!key.isString())
            return badRequest(QStringLiteral("\"key\" must be a string such as \"A\" or \"F1\""));
        command->keyText = key.toString();
        return RemoteResult::ok();
    }
    if (name == QLatin1String("project")) {
        command->kind = RemoteCommandKind::LoadProject;
        const QJsonValue project = body.value(QLatin1String("name"));
        if (!project.isString())
            return badRequest(QStringLiteral("\"name\" must be the project's name, such as \"Show.tov\""));
        command->projectName = project.toString();
        return RemoteResult::ok();
    }
    if (name == QLatin1String("board")) {
        command->kind = RemoteCommandKind::SelectBoard;
        if (!boardMember(body, &command->board))
            return badRequest(QStringLiteral("\"board\" must be a board index or a board name"));
        return RemoteResult::ok();
    }
    return RemoteResult::error(RemoteStatus::NotFound, QStringLiteral("no such command"));
}

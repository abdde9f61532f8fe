/*
 * Carries commands inward to the desk and desk changes outward to listeners. execute() hands a
 * command to run(), which resolves board and pad references against a snapshot taken for that
 * command, calls the desk if they hold, and returns the result for execute() to log. Outward, the
 * desk's two change signals start single-shot timers, and the snapshot is read when the timer
 * fires, not when the change is signalled. The desk sits behind a QPointer, so once it is
 * destroyed commands end as Unavailable and the timers emit nothing.
 */
#include "RemoteCommandLayer.h"

#include "RemoteDesk.h"
#include "RemoteKeys.h"
#include "RemoteLog.h"

#include <QTimer>

namespace {

// Builds the log text from the members the command's kind uses. A StartPreview for board index 2,
// row 0, column 3 yields the command name followed by " board=2 row=0 column=3". Names and keys go
// in raw here, so the result has to pass through remoteLogText() before it is logged.
QString describe(const RemoteCommand &command)
{
    QString text = remoteCommandName(command.kind);
    switch (command.kind) {
    case RemoteCommandKind::TriggerPad:
    case RemoteCommandKind::StartPreview:
    case RemoteCommandKind::SelectBoard:
        text += command.board.byName ? QStringLiteral(" board=\"%1\"").arg(command.board.name)
                                     : QStringLiteral(" board=%1").arg(command.board.index);
        // SelectBoard shares the board part but addresses no pad, so its row and column would be
        // meaningless in the log.
        if (command.kind != RemoteCommandKind::SelectBoard)
            text += QStringLiteral(" row=%1 column=%2").arg(command.row).arg(command.column);
        break;
    case RemoteCommandKind::TriggerKey:
        text += QStringLiteral(" key=\"%1\"").arg(command.keyText);
        break;
    case RemoteCommandKind::LoadProject:
        text += QStringLiteral(" name=\"%1\"").arg(command.projectName.left(64));
        break;
    default:
        break;
    }
    return text;
}

// The index must already be valid for this state, since at() does no recovery; callers use it only
// after resolveBoard() has succeeded.
QString boardLabel(const RemoteDeskState &state, int index)
{
    return QStringLiteral("%1 (\"%2\")").arg(index).arg(state.boards.at(index).name);
}

} // namespace

RemoteCommandLayer::RemoteCommandLayer(RemoteDesk *desk, QObject *parent)
    : QObject(parent), m_desk(desk), m_stateTimer(new QTimer(this)), m_positionTimer(new QTimer(this))
{
    // Queued signals and calls copy their arguments through the meta-type system, so these types
    // are registered before any connection can deliver them to another thread.
    qRegisterMetaType<RemoteDeskState>();
    qRegisterMetaType<RemotePosition>();
    qRegisterMetaType<RemoteCommand>();
    qRegisterMetaType<RemoteResult>();

    m_stateTimer->setSingleShot(true);
    // A zero interval fires once control is back in the event loop, so a burst of stateChanged
    // signals within one turn ends in a single snapshot.
    m_stateTimer->setInterval(0);
    connect(m_stateTimer, &QTimer::timeout, this, &RemoteCommandLayer::publishState);
    m_positionTimer->setSingleShot(true);
    connect(m_positionTimer, &QTimer::timeout, this, &RemoteCommandLayer::publishPosition);
    // Without a desk nothing feeds the timers except refresh(), and publishState() then finds no
    // desk and stays silent.
    if (m_desk) {
        connect(m_desk, &RemoteDesk::stateChanged, this, &RemoteCommandLayer::scheduleState);
        connect(m_desk, &RemoteDesk::positionChanged, this, &RemoteCommandLayer::schedulePosition);
    }
}

RemoteResult RemoteCommandLayer::execute(const RemoteCommand &command)
{
    // The command runs before the log line is built, so the line can carry the outcome; a refusal
    // adds its status code and message.
    const RemoteResult result = run(command);
    // Names and keys come from the peer: escaped and cut, so they cannot forge log lines.
    const QString described = remoteLogText(describe(command), 2 * kRemoteLogTextChars);
    if (result.isOk())
        qCDebug(lcRemote).noquote() << "REMOTE:" << command.origin << described << "-> ok";
    else
        qCDebug(lcRemote).noquote() << "REMOTE:" << command.origin << described << "-> refused,"
                                    << remoteStatusCode(result.status) + QLatin1Char(':')
                                    << remoteLogText(result.message, 2 * kRemoteLogTextChars);
    return result;
}

RemoteDeskState RemoteCommandLayer::state() const
{
    return m_desk ? m_desk->remoteState() : RemoteDeskState{};
}

// Each case either returns an error before any acting call on the desk or returns the desk's own
// result unchanged, so a refusal by the desk reaches the front end as it was given.
RemoteResult RemoteCommandLayer::run(const RemoteCommand &command)
{
    if (!m_desk)
        return RemoteResult::error(RemoteStatus::Unavailable, QStringLiteral("the desk is not ready"));

    switch (command.kind) {
    case RemoteCommandKind::TriggerPad:
    case RemoteCommandKind::StartPreview: {
        // The board lookup and the pad check share this one snapshot, so the index found by name
        // and the pad list it is used on belong to the same state.
        const RemoteDeskState state = m_desk->remoteState();
        int board = -1;
        const RemoteResult found = resolvePad(state, command, &board);
        if (!found.isOk())
            return found;
        return command.kind == RemoteCommandKind::TriggerPad
                   ? m_desk->triggerPad(board, command.row, command.column)
                   : m_desk->startPreview(board, command.row, command.column);
    }
    case RemoteCommandKind::TriggerKey: {
        // Qt::Key_unknown marks text that gives no usable key. The message quotes at most 32
        // characters of it, which keeps the answer short whatever length came in.
        const int key = remoteKeyFromText(command.keyText);
        if (key == Qt::Key_unknown)
            return RemoteResult::error(
                RemoteStatus::BadRequest,
                QStringLiteral("\"%1\" is not a key without modifiers").arg(command.keyText.left(32)));
        return m_desk->triggerKey(key);
    }
    case RemoteCommandKind::SelectBoard: {
        const RemoteDeskState state = m_desk->remoteState();
        int board = -1;
        const RemoteResult found = resolveBoard(state, command.board, &board);
        if (!found.isOk())
            return found;
        return m_desk->selectBoard(board);
    }
    case RemoteCommandKind::StopProgram:
        return m_desk->stopProgram();
    case RemoteCommandKind::EmergencyStop:
        return m_desk->emergencyStop();
    case RemoteCommandKind::ColorBars:
        return m_desk->showColorBars();
    case RemoteCommandKind::FadeOut:
        return m_desk->fadeOut();
    case RemoteCommandKind::StopPreview:
        return m_desk->stopPreview();
    case RemoteCommandKind::LoadProject: {
        const QString &name = command.projectName;
        // Trimming serves only this test: a name of blanks is refused, while any other name goes
        // to the desk with its outer spaces intact.
        if (name.trimmed().isEmpty())
            return RemoteResult::error(RemoteStatus::BadRequest, QStringLiteral("the project name is empty"));
        // A name, never a path: nothing outside the project folder is opened.
        if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
            name == QLatin1String(".") || name == QLatin1String(".."))
            return RemoteResult::error(RemoteStatus::BadRequest,
                                       QStringLiteral("a project is named without a folder"));
        return m_desk->loadProject(name);
    }
    }
    // Reached only by a kind value that no case handles. The switch has no default, which lets a
    // compiler warn when a new kind is added without a case.
    return RemoteResult::error(RemoteStatus::BadRequest, QStringLiteral("unknown command"));
}

// Names are compared exactly, case included, and when two boards share a name the lower index
// wins. *index is written only on success, so callers must test the result before using it.
RemoteResult RemoteCommandLayer::resolveBoard(const RemoteDeskState &state, const RemoteBoardRef &ref,
                                              int *index) const
{
    if (ref.byName) {
        for (int i = 0; i < state.boards.size(); ++i) {
            if (state.boards.at(i).name == ref.name) {
                *index = i;
                return RemoteResult::ok();
            }
        }
        return RemoteResult::error(RemoteStatus::NotFound,
                                   QStringLiteral("no board is named \"%1\"").arg(ref.name.left(64)));
    }
    // With three boards the indexes 0 to 2 pass and 3 is NotFound; with no boards every index is
    // refused.
    if (ref.index < 0 || ref.index >= state.boards.size())
        return RemoteResult::error(
            RemoteStatus::NotFound,
            QStringLiteral("no board %1 (the desk has %2)").arg(ref.index).arg(state.boards.size()));
    *index = ref.index;
    return RemoteResult::ok();
}

// Checks from coarse to fine: the board exists, the position lies inside its grid, the pad is
// listed, and it holds media. The first failing check decides the message.
RemoteResult RemoteCommandLayer::resolvePad(const RemoteDeskState &state, const RemoteCommand &command,
                                            int *board) const
{
    const RemoteResult found = resolveBoard(state, command.board, board);
    if (!found.isOk())
        return found;
    const RemoteBoardInfo &info = state.boards.at(*board);
    if (command.row < 0 || command.row >= info.rows || command.column < 0 || command.column >= info.columns)
        return RemoteResult::error(RemoteStatus::NotFound,
                                   QStringLiteral("board %1 has no pad at row %2, column %3 (%4 x %5)")
                                       .arg(boardLabel(state, *board))
                                       .arg(command.row)
                                       .arg(command.column)
                                       .arg(info.rows)
                                       .arg(info.columns));
    for (const RemotePadInfo &pad : info.pads) {
        if (pad.row != command.row || pad.column != command.column)
            continue;
        // An empty pad is Refused rather than NotFound, because the address is right and only the
        // content is lacking.
        if (!pad.hasMedia)
            return RemoteResult::error(
                RemoteStatus::Refused,
                QStringLiteral("the pad at row %1, column %2 of board %3 holds no media")
                    .arg(command.row)
                    .arg(command.column)
                    .arg(boardLabel(state, *board)));
        return RemoteResult::ok();
    }
    // A position can lie inside rows x columns and still have no entry in info.pads; that case
    // ends here.
    return RemoteResult::error(RemoteStatus::NotFound,
                               QStringLiteral("board %1 has no pad at row %2, column %3")
                                   .arg(boardLabel(state, *board))
                                   .arg(command.row)
                                   .arg(command.column));
}

void RemoteCommandLayer::scheduleState()
{
    // A pending timer is left alone, since start() on a running timer would begin its wait again.
    if (!m_stateTimer->isActive())
        m_stateTimer->start();
}

void RemoteCommandLayer::publishState()
{
    if (m_desk)
        emit stateUpdated(m_desk->remoteState());
}

void RemoteCommandLayer::schedulePosition()
{
    if (m_positionTimer->isActive())
        return;
    // The first move after a quiet spell goes out at once; later ones wait for the window.
    const qint64 sinceMs =
        m_sinceLastPosition.isValid() ? m_sinceLastPosition.elapsed() : kPositionIntervalMs;
    // If the last position went out 30 ms ago the timer waits 70 ms; after 250 ms the difference
    // is -150 and is raised to 0. Before the first publish sinceMs equals the full interval, which
    // also gives 0.
    m_positionTimer->start(int(qMax<qint64>(0, kPositionIntervalMs - sinceMs)));
}

void RemoteCommandLayer::publishPosition()
{
    if (!m_desk)
        return;
    // The window is measured from the publish itself, not from the signal that scheduled it, so a
    // late timer does not shorten the next gap.
    m_sinceLastPosition.start();
    emit positionUpdated(m_desk->remotePosition());
}

#include "RunningNote.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

RunningNote::RunningNote(const QString &dataFolder)
    : m_folder(dataFolder), m_path(QDir(dataFolder).filePath(QStringLiteral("ZELT_running.lock"))),
      m_lock(m_path)
{
    // A desk runs for days: age alone never makes the note stale, only a holder that is gone
    // (or a reboot, which Qt's lock file also recognises).
    m_lock.setStaleLockTime(0);
}

RunningNote::PreviousRun RunningNote::acquire()
{
    m_holderPid = 0;
    if (m_lock.isLocked())
        return PreviousRun::EndedCleanly;
    if (!QDir().mkpath(m_folder))
        return PreviousRun::Unknown;

    const QFileInfo before(m_path);
    const bool leftBehind = before.exists() || before.isSymLink();
    if (m_lock.tryLock(0))
        return leftBehind ? PreviousRun::DidNotEndCleanly : PreviousRun::EndedCleanly;
    if (m_lock.error() != QLockFile::LockFailedError)
        return PreviousRun::Unknown;

    qint64 pid = 0;
    QString host;
    QString application;
    const bool readable = m_lock.getLockInfo(&pid, &host, &application);
    // An unreadable note was cut short (power lost while it was written); our own process id in
    // a note we did not write is a run before a restart that happened to get the same id
    // (common in containers). Either way that run is gone. Removing goes through the file lock,
    // so a live holder keeps its note.
    if (!readable || pid == QCoreApplication::applicationPid()) {
        if (m_lock.removeStaleLockFile() && m_lock.tryLock(0))
            return PreviousRun::DidNotEndCleanly;
        if (!readable)
            return PreviousRun::StillRunning; // held by a desk that is writing it right now
        return PreviousRun::Unknown;
    }
    m_holderPid = pid;
    return PreviousRun::StillRunning;
}

void RunningNote::release()
{
    m_lock.unlock();
}

#pragma once
// The note that the desk is running: a lock file in the data folder, taken at start-up and
// removed at a clean exit. Finding it left behind by a process that is gone means the previous
// run did not end cleanly; a note whose process still runs is a second desk, not a crash.
//
// GUI thread only.

#include <QLockFile>
#include <QString>

class RunningNote
{
public:
    enum class PreviousRun
    {
        EndedCleanly,     // no note was left
        DidNotEndCleanly, // a note was left by a process that is gone
        StillRunning,     // another desk holds the note; this one does not
        Unknown,          // the note could not be taken (folder not writable)
    };

    // The note "ZELT_running.lock" in dataFolder.
    explicit RunningNote(const QString &dataFolder);

    // Creates the folder when missing, takes the note and says how the previous run ended.
    PreviousRun acquire();

    // Removes the note: the run ended cleanly. Does nothing unless acquire took it.
    void release();

    bool isHeld() const { return m_lock.isLocked(); }

    // The process holding the note, after acquire returned StillRunning; else 0.
    qint64 holderPid() const { return m_holderPid; }

    QString path() const { return m_path; }

private:
    QString m_folder;
    QString m_path;
    QLockFile m_lock;
    qint64 m_holderPid = 0;
};

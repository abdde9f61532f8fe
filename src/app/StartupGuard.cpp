/*
 * Runs the start-up sequence and its counterpart at the end. begin() takes the running note first,
 * because its result decides which question is asked, and returns a StartPlan for the caller to
 * carry out. end() takes the crash handlers out and then releases the note.
 */
#include "StartupGuard.h"

#include "CrashReport.h"
#include "RecoveryQuestion.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

StartupGuard::StartupGuard(const QString &dataFolder, const QString &logPath)
    : m_dataFolder(dataFolder), m_logPath(logPath), m_note(dataFolder)
{
}

StartPlan StartupGuard::begin(bool safeModeAsked)
{
    StartPlan plan;
    plan.safeMode = safeModeAsked;

    const RunningNote::PreviousRun previous = m_note.acquire();
    if (previous == RunningNote::PreviousRun::StillRunning) {
        qWarning().noquote()
            << QStringLiteral("STARTUP: another desk is running (process %1)").arg(m_note.holderPid());
        if (!askStartSecondDesk(m_note.holderPid())) {
            qDebug("STARTUP: not starting a second desk");
            plan.quit = true;
            // Leaves before the crash report is installed, so a desk that never starts prepares
            // none.
            return plan;
        }
        qWarning("STARTUP: a second desk starts beside the running one; its end is not noted");
    } else if (previous == RunningNote::PreviousRun::Unknown) {
        qWarning().noquote() << "STARTUP: cannot note that the desk is running in" << m_note.path()
                             << "; a crash of this run will not be noticed at the next start";
    }

    // Prepared before the recovery question, so a crash while that box is open is already covered.
    const QString reportPath = crashReportPathFor(m_dataFolder, m_logPath, QDateTime::currentDateTime(),
                                                  QCoreApplication::applicationPid());
    if (!installCrashReport(reportPath, m_logPath))
        qWarning("STARTUP: the crash report could not be prepared");

    if (previous == RunningNote::PreviousRun::DidNotEndCleanly) {
        const RecoveryFacts facts = gatherRecoveryFacts(m_dataFolder, m_logPath);
        qWarning().noquote() << recoveryLogLine(facts);
        // When safe mode was asked for on the command line, the && skips the question: its answer
        // is already known.
        if (!plan.safeMode && askRecovery(facts) == RecoveryChoice::SafeMode)
            plan.safeMode = true;
        // Safe mode leaves projectToOpen empty; an unknown last project does the same and gives a
        // normal start.
        if (!plan.safeMode)
            plan.projectToOpen = facts.lastProject;
    }
    if (plan.safeMode)
        qDebug("STARTUP: safe mode: the blank project, remote control off");
    return plan;
}

void StartupGuard::end()
{
    uninstallCrashReport();
    m_note.release();
}

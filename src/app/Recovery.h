#pragma once
// What the desk knows at start-up about a previous run that did not end cleanly, for the
// diagnostic log and the recovery question.

#include <QString>

struct RecoveryFacts
{
    QString lastProject;     // the project in use then; empty when unknown
    QString previousLogPath; // that run's diagnostic log; empty when there is none
    QString crashReportPath; // its crash report; empty when it left none (killed, power lost)
};

RecoveryFacts gatherRecoveryFacts(const QString &dataFolder, const QString &currentLogPath);

// The diagnostic line written at such a start.
QString recoveryLogLine(const RecoveryFacts &facts);

// What the operator chose to start with.
enum class RecoveryChoice
{
    OpenLastProject, // the project that was in use (or a normal start when it is unknown)
    SafeMode,        // the blank project, remote control off
};

// How the run goes on, from the command line and the answers at start-up.
struct StartPlan
{
    bool quit = false;     // the operator chose not to start a second desk
    bool safeMode = false; // blank project, no remote control
    QString projectToOpen; // after the blank project: the project to load again; empty for none
};

/*
 * Gathers what is left on disk of the run before this one and words it for the diagnostic log. The
 * crash report is found through the previous log's path, so without that log no report is looked
 * for.
 */
#include "Recovery.h"

#include "CrashReport.h"
#include "DebugLog.h"
#include "LastProject.h"

#include <QDir>
#include <QFileInfo>

RecoveryFacts gatherRecoveryFacts(const QString &dataFolder, const QString &currentLogPath)
{
    RecoveryFacts facts;
    facts.lastProject = lastProject(dataFolder);
    facts.previousLogPath = previousDebugLogPath(dataFolder, currentLogPath);
    if (!facts.previousLogPath.isEmpty()) {
        const QString report = crashReportPathFor(dataFolder, facts.previousLogPath, {}, 0);
        // The path is worked out whether or not a report was written, so only a file that exists
        // is recorded.
        if (QFileInfo::exists(report))
            facts.crashReportPath = report;
    }
    return facts;
}

QString recoveryLogLine(const RecoveryFacts &facts)
{
    const auto nameOr = [](const QString &path, const char *none) {
        return path.isEmpty() ? QString::fromLatin1(none) : QFileInfo(path).fileName();
    };
    // All three values go in with one arg call, so a "%1" inside a project name is kept as text.
    return QStringLiteral("STARTUP: the previous run did not end cleanly; its diagnostic log %1 and crash "
                          "report %2 are kept in the data folder; last project: %3")
        .arg(nameOr(facts.previousLogPath, "(none)"), nameOr(facts.crashReportPath, "(none)"),
             facts.lastProject.isEmpty() ? QStringLiteral("(unknown)") : facts.lastProject);
}
